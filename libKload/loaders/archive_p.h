/* Zip archives unpacked by the configured unzip program into a private
 * working folder, and the files found there afterwards. */
#ifndef KLOAD_ARCHIVE_P_H
#define KLOAD_ARCHIVE_P_H

#include "kload_p.h"
#include "kplatform.h"

/* True when every member name of the zip archive stays inside the folder it
 * is unpacked into: no absolute name, no ".." part ('/' and '\\' both count
 * as separators), no link, and a central directory that reads cleanly. */
int kl_zip_names_safe(const char *archive);

/* Runs the unzip command on the archive (as an absolute path), "-d" and dir.
 * Returns the program's exit status, or KL_RUN_FAILED when it could not run
 * or the archive's names are not safe (nothing is unpacked then). */
int kl_unzip_into(const char *archive, const char *dir);

/* The regular file (not a link) in dir (ending in '/') whose name equals name
 * ignoring ASCII case; the exact name is preferred. malloc'd, or NULL. */
char *kl_find_member(const char *dir, const char *name);

/* path made absolute against the current folder; malloc'd, or NULL. */
char *kl_absolute_path(const char *path);

#endif
