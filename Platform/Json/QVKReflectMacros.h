/*
 * Turns a list of struct members into the run-time description that the JSON code walks.
 * QVK_RECORD expands to one MakeProperty call per member; MakeProperty picks a TCodec by the
 * member's type and stores its Write and Read behind void* callbacks, and MakeRecordInfo gathers
 * them with functions to create, destroy and copy the record. Codecs of vectors and records call
 * further codecs, so nested types combine freely. Info() builds a description on its first call
 * and returns the same object from then on.
 */
#pragma once
// The implementation part of QVKReflect.h: one value codec per property type, the builders of
// property and record descriptions, and the QVK_ENUM / QVK_RECORD macros. Include QVKReflect.h.

#include "Platform/Json/QVKReflect.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace qvk::detail {

// Readers shared by the codecs; each returns false with a reason fragment and leaves `out` alone.
bool ReadBool(const FJson& value, bool& out, std::string& reason);
// min and max are inclusive; typeName appears only in the reason.
bool ReadInteger(const FJson& value, int64_t min, int64_t max, const char* typeName, int64_t& out,
                 std::string& reason);
bool ReadFloat(const FJson& value, float& out, std::string& reason);
bool ReadDouble(const FJson& value, double& out, std::string& reason);
bool ReadString(const FJson& value, std::string& out, std::string& reason);
bool ReadDateTime(const FJson& value, FDateTime& out, std::string& reason);
bool ReadEnum(const FJson& value, const FEnumInfo& info, size_t& out, std::string& reason);
FJson WriteDouble(double value); // as FloatToJson
FJson WriteEnum(const FEnumInfo& info, size_t index);
FJson WriteRecord(const FRecordInfo& info, const void* record);
// Reads into `record` in place: on failure some properties may already have been changed.
bool ReadRecordInPlace(const FRecordInfo& info, const FJson& object, void* record,
                       std::string& reason);
// Lets the vector codec refuse other JSON types before it asks for a size or an index.
bool ExpectArray(const FJson& value, std::string& reason);
// Prefixes a nested reason with its path step ("[3]" or ".hour").
std::string NestReason(const std::string& step, const std::string& inner);
// Index of the enumerator with that name (exact match first, then without regard to case), or -1.
ptrdiff_t FindEnumerator(const FEnumInfo& info, std::string_view name);

// Depends on T, so the static_assert that uses it fires when TCodec is instantiated for an
// unsupported type and not when the template is merely parsed.
template <class T> inline constexpr bool TAlwaysFalse = false;

// Chosen when no specialisation fits. A new property type needs its own specialisation with
// TypeName, Write and Read, the three functions MakeProperty uses.
template <class T> struct TCodec {
  static_assert(TAlwaysFalse<T>, "This property type has no JSON form: use bool, int32_t, int64_t, "
                                 "uint8_t, float, double, std::string, qvk::FDateTime, a QVK_ENUM, "
                                 "a QVK_RECORD or a std::vector of one of these.");
};

template <> struct TCodec<bool> {
  static std::string TypeName() { return "bool"; }
  static FJson Write(bool value) { return FJson(value); }
  static bool Read(const FJson& j, bool& out, std::string& reason) {
    return ReadBool(j, out, reason);
  }
};

template <class I> struct TIntegerCodec {
  static FJson Write(I value) { return FJson(value); }
  static bool Read(const FJson& j, I& out, std::string& reason, const char* typeName) {
    int64_t wide = 0;
    if (!ReadInteger(j, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), typeName,
                     wide, reason)) {
      return false;
    }
    out = static_cast<I>(wide);
    return true;
  }
};

// Passes the type name on for the reason: 2147483648 is refused as outside the range of int32, not
// wrapped to a negative number.
template <> struct TCodec<int32_t> : TIntegerCodec<int32_t> {
  static std::string TypeName() { return "int32"; }
  static bool Read(const FJson& j, int32_t& out, std::string& reason) {
    return TIntegerCodec::Read(j, out, reason, "int32");
  }
};

template <> struct TCodec<int64_t> : TIntegerCodec<int64_t> {
  static std::string TypeName() { return "int64"; }
  static bool Read(const FJson& j, int64_t& out, std::string& reason) {
    return TIntegerCodec::Read(j, out, reason, "int64");
  }
};

// Written as a number, not as a character, and read within 0 to 255.
template <> struct TCodec<uint8_t> : TIntegerCodec<uint8_t> {
  static std::string TypeName() { return "uint8"; }
  static bool Read(const FJson& j, uint8_t& out, std::string& reason) {
    return TIntegerCodec::Read(j, out, reason, "uint8");
  }
};

template <> struct TCodec<float> {
  static std::string TypeName() { return "float"; }
  // Widening to double is exact, so narrowing on reading restores the same float: 0.1f is written
  // as 0.10000000149011612 and comes back as 0.1f.
  static FJson Write(float value) { return WriteDouble(static_cast<double>(value)); }
  static bool Read(const FJson& j, float& out, std::string& reason) {
    return ReadFloat(j, out, reason);
  }
};

template <> struct TCodec<double> {
  static std::string TypeName() { return "double"; }
  static FJson Write(double value) { return WriteDouble(value); }
  static bool Read(const FJson& j, double& out, std::string& reason) {
    return ReadDouble(j, out, reason);
  }
};

template <> struct TCodec<std::string> {
  static std::string TypeName() { return "string"; }
  // The bytes are stored as they are; invalid UTF-8 is replaced later, when DumpJson makes the
  // text.
  static FJson Write(const std::string& value) { return FJson(value); }
  static bool Read(const FJson& j, std::string& out, std::string& reason) {
    return ReadString(j, out, reason);
  }
};

template <> struct TCodec<FDateTime> {
  static std::string TypeName() { return "FDateTime"; }
  static FJson Write(FDateTime value) { return FJson(value.ToString()); }
  static bool Read(const FJson& j, FDateTime& out, std::string& reason) {
    return ReadDateTime(j, out, reason);
  }
};

// The enumerator's value doubles as its index in FEnumInfo::Names. Both casts rely on this, and
// QVK_ENUM ensures it by numbering from 0 without gaps.
template <ReflectedEnum E> struct TCodec<E> {
  static std::string TypeName() { return TEnumTraits<E>::Name; }
  static FJson Write(E value) {
    return WriteEnum(TEnumTraits<E>::Info(), static_cast<size_t>(value));
  }
  static bool Read(const FJson& j, E& out, std::string& reason) {
    size_t index = 0;
    if (!ReadEnum(j, TEnumTraits<E>::Info(), index, reason)) {
      return false;
    }
    out = static_cast<E>(index);
    return true;
  }
};

template <ReflectedRecord R> struct TCodec<R> {
  // The name constant, not Info(): a record may hold an array of its own type.
  static std::string TypeName() { return TRecordTraits<R>::Name; }
  static FJson Write(const R& value) { return WriteRecord(TRecordTraits<R>::Info(), &value); }
  // Changes out in place, so a failure can leave it half read. The callers cover this:
  // MakeProperty reads into a copy of the member, and the vector codec into an item it then
  // discards.
  static bool Read(const FJson& j, R& out, std::string& reason) {
    return ReadRecordInPlace(TRecordTraits<R>::Info(), j, &out, reason);
  }
};

// Reading replaces the whole vector and does not merge: a vector of five items read from an array
// of two ends with two. The new items are gathered in a local, so a bad item leaves out as it was.
template <class T> struct TCodec<std::vector<T>> {
  static std::string TypeName() { return "array<" + TCodec<T>::TypeName() + ">"; }
  static FJson Write(const std::vector<T>& values) {
    FJson array = FJson::array();
    for (const auto& value : values) {
      array.push_back(TCodec<T>::Write(value));
    }
    return array;
  }
  // Every item starts from a default-constructed value, so items of records keep their defaults
  // for missing keys.
  static bool Read(const FJson& j, std::vector<T>& out, std::string& reason) {
    if (!ExpectArray(j, reason)) {
      return false;
    }
    std::vector<T> items;
    items.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      // A separate item rather than a reference into the vector, because std::vector<bool> has no
      // bool& to give to the codec.
      T item{};
      std::string inner;
      if (!TCodec<T>::Read(j[i], item, inner)) {
        // The index counts from 0, so a problem in the third item's hour is reported as "[2].hour:
        // ...".
        reason = NestReason("[" + std::to_string(i) + "]", inner);
        return false;
      }
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
  }
};

// Hides the types T and M behind void* callbacks that capture just the member pointer. The record
// passed to them must really be a T, since the casts are unchecked. The callbacks reach the Info()
// of nested types only when they run, not while the description is being built, which lets a
// record hold an array of its own type.
template <class T, class M> FPropertyInfo MakeProperty(const char* name, M T::*member) {
  FPropertyInfo property;
  property.Name = name;
  property.TypeName = TCodec<M>::TypeName();
  property.Write = [member](const void* record) {
    return TCodec<M>::Write(static_cast<const T*>(record)->*member);
  };
  // Read into a copy so that a failed read leaves the property as it was.
  property.Read = [member](const FJson& value, void* record, std::string& reason) {
    M& field = static_cast<T*>(record)->*member;
    // Starts from the current value, not from a default one, so keys missing inside a nested
    // record keep what the field held.
    M copy = field;
    if (!TCodec<M>::Read(value, copy, reason)) {
      return false;
    }
    field = std::move(copy);
    return true;
  };
  return property;
}

template <class T>
FRecordInfo MakeRecordInfo(const char* name, std::initializer_list<FPropertyInfo> properties) {
  // Construct needs the default constructor and Copy needs the assignment; checking here gives one
  // clear message in place of errors from inside the lambdas.
  static_assert(std::is_default_constructible_v<T> && std::is_copy_assignable_v<T>,
                "A reflected record must be default-constructible and copyable.");
  FRecordInfo info;
  info.Name = name;
  info.Properties.assign(properties.begin(), properties.end());
  // The caller owns the returned object and must hand it to Destruct of the same description,
  // because a void* cannot be deleted without its type. JsonToRecord does so through a unique_ptr.
  info.Construct = []() -> void* { return std::make_unique<T>().release(); };
  info.Destruct = [](void* record) { std::default_delete<T>()(static_cast<T*>(record)); };
  // Assigns over an existing object, so dst must already be a constructed T and not raw memory.
  info.Copy = [](void* dst, const void* src) {
    *static_cast<T*>(dst) = *static_cast<const T*>(src);
  };
  return info;
}

} // namespace qvk::detail

namespace qvk {

// Gives an empty string for a value without an enumerator, for example 7 cast to an enum of three
// names.
template <ReflectedEnum E> std::string EnumToName(E value) {
  const std::vector<std::string>& names = TEnumTraits<E>::Info().Names;
  const auto index = static_cast<size_t>(value);
  return index < names.size() ? names[index] : std::string();
}

// Leaves out unchanged when the name is unknown.
template <ReflectedEnum E> bool EnumFromName(std::string_view name, E& out) {
  const ptrdiff_t index = detail::FindEnumerator(TEnumTraits<E>::Info(), name);
  if (index < 0) {
    return false;
  }
  out = static_cast<E>(index);
  return true;
}

} // namespace qvk

// Applies macro(context, item) to every further argument. Four nested rescans of four give 256
// passes, so records with up to 256 members expand.
#define QVK_DETAIL_PARENS ()
// Each level runs the next one four times, and each run rescans the text, which gives 4 x 4 x 4 x
// 4 = 256. Every rescan lets one postponed step of the loop go ahead.
#define QVK_DETAIL_EXPAND(...)                                                                     \
  QVK_DETAIL_EXPAND4(QVK_DETAIL_EXPAND4(QVK_DETAIL_EXPAND4(QVK_DETAIL_EXPAND4(__VA_ARGS__))))
#define QVK_DETAIL_EXPAND4(...)                                                                    \
  QVK_DETAIL_EXPAND3(QVK_DETAIL_EXPAND3(QVK_DETAIL_EXPAND3(QVK_DETAIL_EXPAND3(__VA_ARGS__))))
#define QVK_DETAIL_EXPAND3(...)                                                                    \
  QVK_DETAIL_EXPAND2(QVK_DETAIL_EXPAND2(QVK_DETAIL_EXPAND2(QVK_DETAIL_EXPAND2(__VA_ARGS__))))
#define QVK_DETAIL_EXPAND2(...)                                                                    \
  QVK_DETAIL_EXPAND1(QVK_DETAIL_EXPAND1(QVK_DETAIL_EXPAND1(QVK_DETAIL_EXPAND1(__VA_ARGS__))))
#define QVK_DETAIL_EXPAND1(...) __VA_ARGS__
// With no items __VA_OPT__ drops the whole body, so an empty list expands to nothing.
#define QVK_DETAIL_FOR_EACH(macro, context, ...)                                                   \
  __VA_OPT__(QVK_DETAIL_EXPAND(QVK_DETAIL_FOR_EACH_STEP(macro, context, __VA_ARGS__)))
// Handles one item and postpones the rest. QVK_DETAIL_PARENS turns into () only after the scan has
// passed QVK_DETAIL_FOR_EACH_AGAIN, so that macro is not called until the next rescan. For items
// a, b the first pass gives macro(context, a) and a pending call, and the next pass gives
// macro(context, b).
#define QVK_DETAIL_FOR_EACH_STEP(macro, context, first, ...)                                       \
  macro(context, first)                                                                            \
      __VA_OPT__(QVK_DETAIL_FOR_EACH_AGAIN QVK_DETAIL_PARENS(macro, context, __VA_ARGS__))
// Yields the step's name indirectly, because the preprocessor does not expand a macro again inside
// its own expansion.
#define QVK_DETAIL_FOR_EACH_AGAIN() QVK_DETAIL_FOR_EACH_STEP

// Ignores the context, which FOR_EACH passes to whichever macro it applies. The trailing comma is
// allowed, since the results land in a braced list.
#define QVK_DETAIL_ENUMERATOR_NAME(context, name) #name,
// Takes the name and the member pointer from the same token, so the two cannot drift apart.
// Renaming a member also changes its JSON key, and older JSON then no longer matches it.
#define QVK_DETAIL_PROPERTY(Type, member) ::qvk::detail::MakeProperty<Type>(#member, &Type::member),

// Enumerators take the values 0..N-1 in the order given (no explicit values).
#define QVK_ENUM(EnumName, ...)                                                                    \
  enum class EnumName : uint8_t { __VA_ARGS__ };                                                   \
  template <> struct qvk::TEnumTraits<EnumName> {                                                  \
    static constexpr const char* Name = #EnumName;                                                 \
    static const ::qvk::FEnumInfo& Info() {                                                        \
      static const ::qvk::FEnumInfo info{                                                          \
          #EnumName, {QVK_DETAIL_FOR_EACH(QVK_DETAIL_ENUMERATOR_NAME, _, __VA_ARGS__)}};           \
      return info;                                                                                 \
    }                                                                                              \
  };

// Use it after the struct is complete and once per type, as it specialises TRecordTraits. The
// member order sets the key order in the JSON, and a member left out of the list is neither
// written nor read. The static inside Info() is initialised once even with several threads, and
// its address stays fixed, so pointers to it can be kept.
#define QVK_RECORD(Type, ...)                                                                      \
  template <> struct qvk::TRecordTraits<Type> {                                                    \
    static constexpr const char* Name = #Type;                                                     \
    static const ::qvk::FRecordInfo& Info() {                                                      \
      static const ::qvk::FRecordInfo info = ::qvk::detail::MakeRecordInfo<Type>(                  \
          #Type, {QVK_DETAIL_FOR_EACH(QVK_DETAIL_PROPERTY, Type, __VA_ARGS__)});                   \
      return info;                                                                                 \
    }                                                                                              \
  };
