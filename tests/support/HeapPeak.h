#pragma once

// Heap accounting for one executable: the C allocator is wrapped so that the most heap memory a
// stretch of code held at once can be read. Include this header in exactly one source file of an
// executable; it replaces malloc and its companions there. Not with the address sanitizer, which
// brings its own allocator (HeapPeakAvailable() is then false).

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_HEAP_PEAK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_HEAP_PEAK 0
#endif
#endif
#ifndef VELMORA_HEAP_PEAK
#define VELMORA_HEAP_PEAK 1
#endif

namespace velmora::test {

inline std::atomic<long long> g_heapInUse{0};
inline std::atomic<long long> g_heapPeak{0};

constexpr bool HeapPeakAvailable() {
    return VELMORA_HEAP_PEAK != 0;
}

// The most heap memory `call` held at once above what was in use before it, in bytes.
template <typename Call> long long HeapPeakOf(Call call) {
    const long long before = g_heapInUse.load();
    g_heapPeak.store(before);
    call();
    return g_heapPeak.load() - before;
}

} // namespace velmora::test

#if VELMORA_HEAP_PEAK
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace velmora::test {
inline void NoteHeap(void* p, long long sign) {
    if (p == nullptr)
        return;
    const long long size = sign * static_cast<long long>(malloc_usable_size(p));
    const long long now = g_heapInUse.fetch_add(size) + size;
    long long peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
}
} // namespace velmora::test

extern "C" {
void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    velmora::test::NoteHeap(p, 1);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    velmora::test::NoteHeap(p, 1);
    return p;
}
void* realloc(void* old, size_t size) {
    velmora::test::NoteHeap(old, -1);
    void* p = __libc_realloc(old, size);
    velmora::test::NoteHeap(p != nullptr ? p : (size != 0 ? old : nullptr), 1);
    return p;
}
void free(void* p) {
    velmora::test::NoteHeap(p, -1);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    velmora::test::NoteHeap(p, 1);
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    *out = memalign(alignment, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
}
#endif
