/* Plain setters acting on the calling thread's default browsing context. */
#include "browseio.h"
#include "kiconio.h"

static _Thread_local BrowseIO defaultBrowseIO;

BrowseIO *kiconioDefaultBrowseIO(void)
{
    return &defaultBrowseIO;
}

void setImageBrowseDebug(int on)
{
    kiconioDefaultBrowseIO()->debug = (unsigned char)on;
}

void setImageBrowseDebugOtherFiles(int on)
{
    kiconioDefaultBrowseIO()->debugOtherFiles = (unsigned char)on;
}

void setImageIconSize(int size)
{
    kiconioDefaultBrowseIO()->iconSize = size;
}

int getImageIconSize(void)
{
    return kiconioDefaultBrowseIO()->iconSize;
}
