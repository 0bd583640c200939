// Typed calls of what a registered class's records name, as the host calls them for a program:
//
//   kvthost::ObjectRef list = kvthost::Construct("TallyKVT", 5);   // New TallyKVT(5)
//   int64_t total = kvthost::Call<int64_t>(list.get(), "Add", 3);  // list.Add(3)
//   int64_t error = kvthost::Get<int64_t>(list.get(), "Lasterror");
//   kvthost::Set(list.get(), "Total", int64_t{0});
//   int64_t zero = kvthost::CallShared<int64_t>("TallyKVT", "Zero");
//
// A member is named by the name its declaration starts with; among declarations of one name, the
// one whose parameters and result take the C++ types given is called. The types are those the host
// passes for the declared types (integer int64_t, UInt32 uint32_t, byref UInt32 uint32_t*, boolean
// bool or int8_t, string, folderitem and objects their handles, an array an object handle); a
// plain int travels as an integer and nullptr as a null handle. A call that matches no declaration
// stops the process and names what the class declares.
#ifndef KVT_HOST_CALLS_H
#define KVT_HOST_CALLS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "standin-host/Classes.h"
#include "standin-host/Declarations.h"
#include "standin-host/Objects.h"

struct REALobjectStruct;
struct REALstringStruct;
struct REALfolderItemStruct;

namespace kvthost {

template <typename T>
struct KindOf {
  static_assert(sizeof(T) == 0, "the host passes no value of this type");
};
template <ValueKind K>
struct KindIs {
  static constexpr ValueKind value = K;
};
template <>
struct KindOf<void> : KindIs<ValueKind::None> {};
template <>
struct KindOf<int64_t> : KindIs<ValueKind::Integer> {};
template <>
struct KindOf<uint32_t> : KindIs<ValueKind::UInt32> {};
template <>
struct KindOf<uint32_t*> : KindIs<ValueKind::UInt32Ref> {};
template <>
struct KindOf<bool> : KindIs<ValueKind::Boolean> {};
template <>
struct KindOf<int8_t> : KindIs<ValueKind::Boolean> {};
template <>
struct KindOf<REALstringStruct*> : KindIs<ValueKind::String> {};
template <>
struct KindOf<REALfolderItemStruct*> : KindIs<ValueKind::FolderItem> {};
template <>
struct KindOf<REALobjectStruct*> : KindIs<ValueKind::Object> {};

// How a test's argument travels: a plain int as an integer, a bool as the host's 8-bit boolean,
// nullptr as a null handle (of the kind the declaration names, see CallAs).
template <typename T>
struct Passing {
  using type = T;
  static constexpr ValueKind kind = KindOf<T>::value;
};
template <>
struct Passing<int> {
  using type = int64_t;
  static constexpr ValueKind kind = ValueKind::Integer;
};
template <>
struct Passing<bool> {
  using type = int8_t;
  static constexpr ValueKind kind = ValueKind::Boolean;
};
template <>
struct Passing<std::nullptr_t> {
  using type = REALobjectStruct*;
  static constexpr ValueKind kind = ValueKind::NullHandle;
};
template <typename T>
using PassedAs = typename Passing<std::decay_t<T>>::type;
template <typename T>
constexpr ValueKind kPassedKind = Passing<std::decay_t<T>>::kind;

// Calls the function with the arguments in Passed, converting the rest one by one: a null handle
// takes the handle type of the parameter it stands for, so that the function is called with the
// very type it is defined with (what clang's -fsanitize=function checks).
template <typename Result, typename Passed, typename... Rest>
struct CallAs;

template <typename Result, typename... Passed>
struct CallAs<Result, std::tuple<Passed...>> {
  static Result Run(void* function, const std::vector<ValueKind>& /*declared*/, size_t /*next*/,
                    Passed... passed) {
    return reinterpret_cast<Result (*)(Passed...)>(function)(passed...);
  }
};

template <typename Result, typename... Passed, typename Next, typename... Rest>
struct CallAs<Result, std::tuple<Passed...>, Next, Rest...> {
  template <typename As>
  using Then = CallAs<Result, std::tuple<Passed..., As>, Rest...>;

  static Result Run(void* function, const std::vector<ValueKind>& declared, size_t next,
                    Passed... passed, Next value, Rest... rest) {
    if constexpr (std::is_same_v<Next, std::nullptr_t>) {
      const ValueKind kind = next < declared.size() ? declared[next] : ValueKind::Object;
      if (kind == ValueKind::String) {
        return Then<REALstringStruct*>::Run(function, declared, next + 1, passed..., nullptr,
                                            rest...);
      }
      if (kind == ValueKind::FolderItem) {
        return Then<REALfolderItemStruct*>::Run(function, declared, next + 1, passed..., nullptr,
                                                rest...);
      }
      return Then<REALobjectStruct*>::Run(function, declared, next + 1, passed..., nullptr,
                                          rest...);
    } else {
      return Then<PassedAs<Next>>::Run(function, declared, next + 1, passed...,
                                       static_cast<PassedAs<Next>>(value), rest...);
    }
  }
};

template <typename Result = void, typename... Args>
Result Call(REALobjectStruct* object, const std::string& name, Args... args) {
  std::vector<ValueKind> declared;
  void* function =
      FindMethod(object, name, {kPassedKind<Args>...}, KindOf<Result>::value, &declared);
  return CallAs<Result, std::tuple<REALobjectStruct*>, std::decay_t<Args>...>::Run(
      function, declared, 0, object, args...);
}

template <typename Result = void, typename... Args>
Result CallShared(const std::string& className, const std::string& name, Args... args) {
  std::vector<ValueKind> declared;
  void* function =
      FindSharedMethod(className, name, {kPassedKind<Args>...}, KindOf<Result>::value, &declared);
  return CallAs<Result, std::tuple<>, std::decay_t<Args>...>::Run(function, declared, 0, args...);
}

// A new object of the class, as "New ClassName(args)" makes it: the host makes the object and
// calls the constructor that takes the arguments (none when the class declares no constructor and
// none is given). The reference is the caller's.
template <typename... Args>
ObjectRef Construct(const std::string& className, Args... args) {
  std::vector<ValueKind> declared;
  void* constructor = FindConstructor(className, {kPassedKind<Args>...}, &declared);
  ObjectRef object(NewObject(className));
  if (!object) Fatal("Construct", "the host cannot make an object of " + className);
  if (constructor != nullptr) {
    CallAs<void, std::tuple<REALobjectStruct*>, std::decay_t<Args>...>::Run(
        constructor, declared, 0, object.get(), args...);
  }
  return object;
}

template <typename T>
T Get(REALobjectStruct* object, const std::string& name) {
  const Accessor accessor = FindAccessor(object, name, KindOf<T>::value, false);
  if (accessor.function != nullptr) {
    return reinterpret_cast<T (*)(REALobjectStruct*)>(accessor.function)(object);
  }
  T value;
  std::memcpy(&value, InstanceData(object) + accessor.fieldOffset, sizeof value);
  return value;
}

template <typename T>
void Set(REALobjectStruct* object, const std::string& name, T value) {
  using Value = PassedAs<T>;
  const Accessor accessor = FindAccessor(object, name, kPassedKind<T>, true);
  const Value passed = static_cast<Value>(value);
  if (accessor.function != nullptr) {
    reinterpret_cast<void (*)(REALobjectStruct*, Value)>(accessor.function)(object, passed);
    return;
  }
  std::memcpy(InstanceData(object) + accessor.fieldOffset, &passed, sizeof passed);
}

}  // namespace kvthost

#endif
