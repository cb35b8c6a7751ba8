// Whole-image kernels shared out between threads by bands of rows. Every
// row is computed by one thread alone, exactly as the single-threaded loop
// computes it, so a result never depends on how many threads there were.
#pragma once

#include <cstdint>
#include <functional>

namespace rowbands {

// Calls job(first, end) for bands of rows covering [0, rows) and returns
// when all have run; the first band runs on the calling thread, and so does
// any band whose thread cannot be started. pixels is the work of the whole
// call: small jobs stay on the calling thread. A job must write only its
// own rows and call nothing that detaches a shared QImage.
void forEachBand(int rows, int64_t pixels, const std::function<void(int, int)>& job);

// 0 (the default): as many bands as the machine has cores, at most 8, for
// jobs large enough. n > 0: n bands (or one per row when fewer) whatever
// the size of the job.
void setThreadCount(int n);
int threadCount();

// Bands run on threads other than the caller's, since the program started.
int64_t bandsRunElsewhere();

}  // namespace rowbands
