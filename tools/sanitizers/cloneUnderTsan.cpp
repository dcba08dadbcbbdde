// Linked into every program of a ThreadSanitizer build, ahead of the runtime's own clone().
//
// gcc 12's ThreadSanitizer takes every clone() for a fork. Qt starts a child process with
// clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's memory until it execs, so what
// the runtime does to a child forked from a threaded process (stop checking its thread, refuse
// new threads) is done to the parent. The rest of a test then ran unchecked, or died at its
// next std::thread ("starting new threads after multi-threaded fork"). A clone that shares the
// parent's memory goes straight to the C library; any other goes to the runtime as before.

#include <dlfcn.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

using CloneFn = int (*)(int (*)(void*), void*, int, void*, ...);

constexpr int kCloneVm = 0x00000100; // CLONE_VM of <sched.h>, not included: its clone() clashes

CloneFn resolve(void* handle, const char* from)
{
    auto* f = reinterpret_cast<CloneFn>(dlsym(handle, "clone"));
    if (!f) {
        std::fprintf(stderr, "clone() not found in %s\n", from);
        std::abort();
    }
    return f;
}

} // namespace

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    // The optional arguments are read as the C library's clone() reads them: always all three.
    va_list rest;
    va_start(rest, arg);
    auto* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);

    if (flags & kCloneVm) {
        static const CloneFn libc = resolve(dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD), "libc");
        return libc(fn, stack, flags, arg, parentTid, tls, childTid);
    }
    static const CloneFn runtime = resolve(RTLD_NEXT, "the sanitizer runtime");
    return runtime(fn, stack, flags, arg, parentTid, tls, childTid);
}
