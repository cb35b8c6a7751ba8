// Tests: pixel buffers refused on purpose, as when memory runs out.
#ifndef DSN_IMAGE_PIXELBUFFERFAULTS_H
#define DSN_IMAGE_PIXELBUFFERFAULTS_H

// The next n pixel buffers an image asks for on the calling thread are
// refused (0, the default, refuses none).
void failNextPixelBuffers(int n);

#endif
