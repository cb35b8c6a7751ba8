/*
 * Looks up a window's editing interface, passing a null window through as null.
 */
#include "tools/EditToolHost.h"

#include "tools/ToolHost.h"

EditToolWindow *editToolWindow(ToolWindow *app)
{
    return app ? app->editWindow() : nullptr;
}
