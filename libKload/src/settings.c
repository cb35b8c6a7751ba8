/* Per-thread settings: the temporary folder and the external commands,
 * kept in the thread's context. */
#include "kl_context.h"
#include "kload_p.h"

/* Keeps five text settings in the calling thread's context: a setter passes its argument to
   kl_set_setting under a fixed key, and the getter of that setting asks kl_setting for the same
   key. */
void llibSetTmpDir(const char *dir) { kl_set_setting(KL_SETTING_TMP_DIR, dir); }
void llibSetGzipCommand(const char *command) { kl_set_setting(KL_SETTING_GZIP, command); }
void llibSetUnzipCommand(const char *command) { kl_set_setting(KL_SETTING_UNZIP, command); }
void llibSetMsExpandCommand(const char *command) { kl_set_setting(KL_SETTING_EXPAND, command); }
void llibSetVectorPreviewCommand(const char *command) { kl_set_setting(KL_SETTING_VECTOR_PREVIEW, command); }

/* Each getter has to use its setter's key, or the stored value is not found again. */
const char *llibGetTmpDir(void) { return kl_setting(KL_SETTING_TMP_DIR); }
const char *llibGetGzipCommand(void) { return kl_setting(KL_SETTING_GZIP); }
const char *llibGetUnzipCommand(void) { return kl_setting(KL_SETTING_UNZIP); }
const char *llibGetMsExpandCommand(void) { return kl_setting(KL_SETTING_EXPAND); }
const char *llibGetVectorPreviewCommand(void) { return kl_setting(KL_SETTING_VECTOR_PREVIEW); }
