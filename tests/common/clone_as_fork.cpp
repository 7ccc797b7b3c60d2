// Linked into the test programs only in the ThreadSanitizer build.
//
// QProcess (Qt 6 on Linux) starts a child with clone(CLONE_VM | CLONE_VFORK): until exec
// the child runs in the parent's memory with the parent's thread pointer. ThreadSanitizer
// intercepts clone and does its after-fork bookkeeping in the child, which there is the
// bookkeeping of the parent's own thread, done once more by the parent when clone returns.
// From then on it reports races on data that is correctly locked: one start of /bin/true,
// then a mutex and a condition variable shared by a few threads, is enough. The tests
// start Python and LibreOffice that way, so such a start becomes a plain fork here, as
// ThreadSanitizer itself does with vfork: the child's bookkeeping happens in its own copy
// of the memory. The parent still waits until the child has called exec.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    // The next definition is ThreadSanitizer's, which calls the C library's.
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK))
        flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
