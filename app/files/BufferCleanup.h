// Cleanup function for QImage objects that own a new[] buffer.
#pragma once

// Releases the buffer given as info with array delete; null is ignored.
void deleteBufferCleanup(void *info);
