// The argument patterns of the host operations list (host/operations.def) as
// C++: whoever expands the list with forwarding code spells each operation's
// parameters from its Args and ArgInterface columns through these.
//
// QXR_HOST_ARGS_<Args>(P, A) expands P(kind, A, position) for each argument
// in order; P writes its own leading comma, and QXR_HOST_LIST drops the first
// one, so an empty pattern leaves an empty list.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/model.h"

#define QXR_HOST_ARGS_none(P, A)
#define QXR_HOST_ARGS_i(P, A) P(i, A, 0)
#define QXR_HOST_ARGS_h(P, A) P(h, A, 0)
#define QXR_HOST_ARGS_b(P, A) P(b, A, 0)
#define QXR_HOST_ARGS_s(P, A) P(s, A, 0)
#define QXR_HOST_ARGS_v(P, A) P(v, A, 0)
#define QXR_HOST_ARGS_o(P, A) P(o, A, 0)
#define QXR_HOST_ARGS_ii(P, A) P(i, A, 0) P(i, A, 1)
#define QXR_HOST_ARGS_io(P, A) P(i, A, 0) P(o, A, 1)
#define QXR_HOST_ARGS_iv(P, A) P(i, A, 0) P(v, A, 1)
#define QXR_HOST_ARGS_hb(P, A) P(h, A, 0) P(b, A, 1)
#define QXR_HOST_ARGS_si(P, A) P(s, A, 0) P(i, A, 1)
#define QXR_HOST_ARGS_sd(P, A) P(s, A, 0) P(d, A, 1)
#define QXR_HOST_ARGS_sl(P, A) P(s, A, 0) P(l, A, 1)
#define QXR_HOST_ARGS_os(P, A) P(o, A, 0) P(s, A, 1)
#define QXR_HOST_ARGS_ov(P, A) P(o, A, 0) P(v, A, 1)
#define QXR_HOST_ARGS_iio(P, A) P(i, A, 0) P(i, A, 1) P(o, A, 2)
#define QXR_HOST_ARGS_isl(P, A) P(i, A, 0) P(s, A, 1) P(l, A, 2)
#define QXR_HOST_ARGS_oii(P, A) P(o, A, 0) P(i, A, 1) P(i, A, 2)
#define QXR_HOST_ARGS_sls(P, A) P(s, A, 0) P(l, A, 1) P(s, A, 2)
#define QXR_HOST_ARGS_slrs(P, A) P(s, A, 0) P(l, A, 1) P(r, A, 2) P(s, A, 3)

// The parameter type of each kind in the abstract host classes.
#define QXR_HOST_TYPE_i(A) std::int32_t
#define QXR_HOST_TYPE_h(A) std::int16_t
#define QXR_HOST_TYPE_b(A) bool
#define QXR_HOST_TYPE_d(A) double
#define QXR_HOST_TYPE_s(A) std::string_view
#define QXR_HOST_TYPE_v(A) const ::qxr::host::Value&
#define QXR_HOST_TYPE_l(A) std::span<const std::int32_t>
#define QXR_HOST_TYPE_r(A) std::int32_t&
#define QXR_HOST_TYPE_o(A) ::qxr::host::Ptr<::qxr::host::A>

// Parameters named a0, a1 ... and the same names as arguments.
#define QXR_HOST_PARAM(k, A, n) , QXR_HOST_TYPE_##k(A) a##n
#define QXR_HOST_ARG_NAME(k, A, n) , a##n
#define QXR_HOST_LIST(...) QXR_HOST_LIST_(__VA_ARGS__)
#define QXR_HOST_LIST_(first, ...) __VA_ARGS__
#define QXR_HOST_PARAMS(Args, A) QXR_HOST_LIST(QXR_HOST_ARGS_##Args(QXR_HOST_PARAM, A))

namespace qxr::host {

// The result type of an operation, from its member pointer.
template <class M>
struct OperationOf;
template <class R, class C, class... P>
struct OperationOf<R (C::*)(P...)> {
  using Result = R;
};
template <auto M>
using ResultOf = typename OperationOf<decltype(M)>::Result;

}  // namespace qxr::host
