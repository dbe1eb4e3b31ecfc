// Assembles the class of one interface from per-operation layers. Each side
// of the COM boundary expands the host operations list (host/operations.def)
// into one class template per operation, `template <class Base> struct
// Interface_Op : Base`, that implements that operation over Base, and lists
// them as Layer<host::Interface, Interface_Op>; Stacked<H, Base, Layers...>
// is Base with the layers of host class H on top, in the list's order.
#pragma once

#include <type_traits>

namespace qxr::com {

template <class H, template <class> class L>
struct Layer {
  template <class Of, class Base>
  using On = std::conditional_t<std::is_same_v<Of, H>, L<Base>, Base>;
};

// Closes a list expanded with a comma after every row.
struct NoLayer {
  template <class Of, class Base>
  using On = Base;
};

template <class Of, class Base, class... Layers>
struct Stack {
  using type = Base;
};
template <class Of, class Base, class L, class... Rest>
struct Stack<Of, Base, L, Rest...> : Stack<Of, typename L::template On<Of, Base>, Rest...> {};

template <class Of, class Base, class... Layers>
using Stacked = typename Stack<Of, Base, Layers...>::type;

// The layers of every operation of the list, for files that named each
// operation's layer Interface_Op.
#define QXR_LAYER_HOST_OP(I, Op, Args, A, Result) ::qxr::com::Layer<::qxr::host::I, I##_##Op>,
#define QXR_LAYER_BUILTIN_OP(Op, Args, A, Result) ::qxr::com::Layer<::qxr::host::BuiltinServices, BuiltinServices_##Op>,

}  // namespace qxr::com
