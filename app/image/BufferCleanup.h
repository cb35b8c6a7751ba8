// Cleanup function for QImage objects that own a new[] buffer.
#pragma once

#include <cstdint>

// Releases the buffer given as info with array delete; null is ignored.
inline void deleteBufferCleanup(void *info)
{
    delete[] static_cast<uint8_t *>(info);
}
