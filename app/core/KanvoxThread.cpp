/*
 * Runs one callable on a pthread with a chosen stack size. start moves the callable to the heap
 * and passes its address to runCallable, which frees it after the run. The object never joins its
 * thread, so captured data must live as long as the callable needs it.
 */
#include "core/KanvoxThread.h"

#include <cstdio>
#include <memory>

namespace {

void* runCallable(void* arg)
{
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
    (*fn)();
    return nullptr;
}

void report(const char* call, int code)
{
    std::fprintf(stderr, "KanvoxThread: %s failed, error code = %d\n", call, code);
}

}  // namespace

KanvoxThread::~KanvoxThread()
{
    detach();
}

bool KanvoxThread::start(std::function<void()> fn, std::size_t stackSize)
{
    if (!fn)
        throw std::bad_function_call();
    detach();  // a thread started before must not stay joinable with its handle lost
    state = NotStarted;

    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        report("pthread_attr_init", rc);
        state = Failed;
        return false;
    }
    rc = pthread_attr_setstacksize(&attr, stackSize);
    if (rc != 0) {
        report("pthread_attr_setstacksize", rc);
    } else {
        auto heapFn = std::make_unique<std::function<void()>>(std::move(fn));
        rc = pthread_create(&thread, &attr, &runCallable, heapFn.get());
        // Ownership passes only on success; after a failure heapFn still frees the callable.
        if (rc == 0)
            heapFn.release();  // the thread owns it now
        else
            report("pthread_create", rc);
    }
    pthread_attr_destroy(&attr);
    state = rc == 0 ? Running : Failed;
    return rc == 0;
}

void KanvoxThread::detach()
{
    // A pthread may be detached only once, so the other states return here.
    if (state != Running)
        return;
    pthread_detach(thread);
    state = Detached;
}
