// Where the program's icon files are.
#pragma once

#include <QString>

// The program folder followed by "/common/icons/<name>.png". At an icon
// zoom other than 100 a scaled copy in the per-user folder wins when it
// exists ("missing scaled icon" on standard output otherwise). A missing
// file still gives its path (and a "missing icon" line); a path of
// PATH_MAX characters or more gives an empty string.
QString iconPathForName(const char* name);

// The per-user folder of scaled icons, with a trailing '/'; empty when no
// home folder is known.
QString scaledIconFolder();
