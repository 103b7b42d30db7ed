#pragma once

// The shape of a call as caller and callee must agree on it in the binary: whether the
// callee removes the arguments from the stack (WINAPI, stdcall, on 32-bit x86), and the
// size of the result and of each argument. Functions of the same shape can be called
// through each other's pointer types, whatever their argument types are named (DWORD
// and std::uint32_t, BOOL and int). Used by the layout checks of the layers that call
// across a library or system boundary.

#include <cstddef>

namespace call_shape {

template <typename T>
constexpr std::size_t kSizeOf = sizeof(T);
template <>
constexpr std::size_t kSizeOf<void> = 0;

template <typename Fn>
struct Shape;

template <typename R, typename... A>
struct Shape<R(__cdecl*)(A...)> {
    static constexpr bool kCalleePops = false;
    static constexpr std::size_t kResult = kSizeOf<R>;
    static constexpr std::size_t kArgumentCount = sizeof...(A);
    static constexpr std::size_t kArguments[sizeof...(A) + 1] = {sizeof(A)..., 0};
};

#if defined(__i386__)
// 64-bit Windows has one calling convention: there stdcall is the same type as cdecl.
template <typename R, typename... A>
struct Shape<R(__stdcall*)(A...)> : Shape<R(__cdecl*)(A...)> {
    static constexpr bool kCalleePops = true;
};
#endif

// Both function pointer types call the same way.
template <typename F, typename G>
constexpr bool SameShape() {
    using A = Shape<F>;
    using B = Shape<G>;
    if (A::kCalleePops != B::kCalleePops || A::kResult != B::kResult ||
        A::kArgumentCount != B::kArgumentCount)
        return false;
    for (std::size_t i = 0; i < A::kArgumentCount; ++i) {
        if (A::kArguments[i] != B::kArguments[i]) return false;
    }
    return true;
}

// Bytes of arguments on the 32-bit stack: what a stdcall export's name carries after
// its "@" in a decorated build.
template <typename F>
constexpr std::size_t StackBytes() {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < Shape<F>::kArgumentCount; ++i) {
        bytes += (Shape<F>::kArguments[i] + 3) / 4 * 4;
    }
    return bytes;
}

}  // namespace call_shape
