// Where the program's icon files are.
#pragma once

#include <QString>

// The program folder followed by "/common/icons/<name>.png". A missing
// file still gives its path (and a "missing icon" line on standard
// output); a path of 260 characters or more gives an empty string.
QString iconPathForName(const char* name);
