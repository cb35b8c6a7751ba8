/*
 * Frees a new[] byte buffer handed over as an untyped pointer.
 */
#include "files/BufferCleanup.h"

#include <cstdint>

void deleteBufferCleanup(void *info)
{
    delete[] static_cast<uint8_t *>(info);
}
