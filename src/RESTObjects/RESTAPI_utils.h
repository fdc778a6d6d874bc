#pragma once

// Field helpers through which every data object writes and reads its JSON,
// one member per call. Writers set exactly one key; readers leave a member
// untouched when its key is absent, null or of the wrong shape.

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Poco/Dynamic/Var.h"
#include "Poco/Exception.h"
#include "Poco/JSON/Array.h"
#include "Poco/JSON/Object.h"
#include "Poco/JSON/Parser.h"
#include "Poco/JSON/Stringifier.h"

#include "framework/TarveloTypes.h"

namespace Tarvelo::RESTAPI_utils {

namespace detail {

// Parsed documents hold nested objects and arrays as shared pointers, while
// the writers below store them by value: every accessor accepts both forms,
// so an object written by to_json can be read back without a trip through text.

inline bool IsObjectValue(const Poco::Dynamic::Var &V) {
    return V.type() == typeid(Poco::JSON::Object::Ptr) || V.type() == typeid(Poco::JSON::Object);
}

inline bool IsArrayValue(const Poco::Dynamic::Var &V) {
    return V.type() == typeid(Poco::JSON::Array::Ptr) || V.type() == typeid(Poco::JSON::Array);
}

// The value as an object; raises for null (InvalidAccessException) and for
// anything that is not an object (BadCastException).
inline Poco::JSON::Object::Ptr ObjectOf(const Poco::Dynamic::Var &V) {
    if (V.isEmpty())
        throw Poco::InvalidAccessException("null where an object is expected");
    if (V.type() == typeid(Poco::JSON::Object::Ptr)) {
        auto P = V.extract<Poco::JSON::Object::Ptr>();
        if (P.isNull())
            throw Poco::InvalidAccessException("null where an object is expected");
        return P;
    }
    if (V.type() == typeid(Poco::JSON::Object))
        return new Poco::JSON::Object(V.extract<Poco::JSON::Object>());
    throw Poco::BadCastException("not an object");
}

// Only called after IsArrayValue. The reference lives as long as V: callers
// hold the value that Object::get returned (a copy) while they iterate.
inline const Poco::JSON::Array &ArrayOf(const Poco::Dynamic::Var &V) {
    if (V.type() == typeid(Poco::JSON::Array::Ptr)) {
        const auto &P = V.extract<Poco::JSON::Array::Ptr>();
        if (P.isNull())
            throw Poco::InvalidAccessException("null where an array is expected");
        return *P;
    }
    return V.extract<Poco::JSON::Array>();
}

// The text of a value: a string's characters, a number's or boolean's text
// form, the compact JSON text of an object or array. Raises for null.
inline std::string TextOf(const Poco::Dynamic::Var &V) {
    if (IsObjectValue(V) || IsArrayValue(V)) {
        std::ostringstream OS;
        Poco::JSON::Stringifier::condense(V, OS);
        return OS.str();
    }
    return V.toString();
}

inline bool Present(const Poco::JSON::Object::Ptr &Obj, const char *Key) {
    return Obj->has(Key) && !Obj->isNull(Key);
}

template <typename T, typename = void> struct HasToJson : std::false_type {};
template <typename T>
struct HasToJson<T, std::void_t<decltype(std::declval<const T &>().to_json(std::declval<Poco::JSON::Object &>()))>>
    : std::true_type {};

template <typename T, typename = void> struct HasFromJson : std::false_type {};
template <typename T>
struct HasFromJson<
    T, std::void_t<decltype(std::declval<T &>().from_json(std::declval<const Poco::JSON::Object::Ptr &>()))>>
    : std::true_type {};

template <typename T> Poco::JSON::Object ToObject(const T &Value) {
    Poco::JSON::Object O;
    Value.to_json(O);
    return O;
}

template <typename N> void ReadNumber(const Poco::JSON::Object::Ptr &Obj, const char *Key, N &Value) {
    if (Present(Obj, Key))
        Value = Obj->get(Key).convert<N>();
}

} // namespace detail

// ---- writers ---------------------------------------------------------------

inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, const std::string &Value) {
    Obj.set(Key, Value);
}
inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, const char *Value) {
    Obj.set(Key, std::string(Value));
}
inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, uint64_t Value) { Obj.set(Key, Value); }
inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, int64_t Value) { Obj.set(Key, Value); }
inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, uint32_t Value) { Obj.set(Key, Value); }
inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, int Value) { Obj.set(Key, Value); }
inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, uint16_t Value) { Obj.set(Key, Value); }
inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, double Value) { Obj.set(Key, Value); }
inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, bool Value) { Obj.set(Key, Value); }

inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, const Types::StringVec &Value) {
    Poco::JSON::Array A;
    for (const auto &S : Value)
        A.add(S);
    Obj.set(Key, A);
}

inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, const Types::U64Vec &Value) {
    Poco::JSON::Array A;
    for (const auto &N : Value)
        A.add(N);
    Obj.set(Key, A);
}

inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, const Types::StringPairVec &Value) {
    Poco::JSON::Array A;
    for (const auto &[Tag, Val] : Value) {
        Poco::JSON::Object E;
        E.set("tag", Tag);
        E.set("value", Val);
        A.add(E);
    }
    Obj.set(Key, A);
}

inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, const Types::CountedMap &Value) {
    Poco::JSON::Array A;
    for (const auto &[Tag, Count] : Value) {
        Poco::JSON::Object E;
        E.set("tag", Tag);
        E.set("value", Count);
        A.add(E);
    }
    Obj.set(Key, A);
}

inline void field_to_json(Poco::JSON::Object &Obj, const char *Key, const Types::YearlyCountedMap &Value) {
    Poco::JSON::Array Outer;
    for (const auto &[Tag, Counts] : Value) {
        Poco::JSON::Object E;
        E.set("tag", Tag);
        Poco::JSON::Array Index;
        for (const auto &[Slot, Count] : Counts) {
            Poco::JSON::Object I;
            I.set("value", Slot);
            I.set("counter", Count);
            Index.add(I);
        }
        E.set("index", Index);
        Outer.add(E);
    }
    Obj.set(Key, Outer);
}

// A list of data objects: an array of the objects their to_json writes.
template <typename T>
std::enable_if_t<detail::HasToJson<T>::value> field_to_json(Poco::JSON::Object &Obj, const char *Key,
                                                            const std::vector<T> &Value) {
    Poco::JSON::Array A;
    for (const auto &E : Value)
        A.add(detail::ToObject(E));
    Obj.set(Key, A);
}

// A nested data object.
template <typename T>
std::enable_if_t<detail::HasToJson<T>::value> field_to_json(Poco::JSON::Object &Obj, const char *Key,
                                                            const T &Value) {
    Obj.set(Key, detail::ToObject(Value));
}

// An enumeration, written as the text its converter gives.
template <typename T, typename ToText>
std::enable_if_t<std::is_enum_v<T>> field_to_json(Poco::JSON::Object &Obj, const char *Key, const T &Value,
                                                  ToText Converter) {
    Obj.set(Key, std::string(Converter(Value)));
}

// Sets the key to the JSON object held in Text ("{}" when empty). Raises for
// text that is not JSON or not an object; the key is then not set.
inline void EmbedDocument(const std::string &Key, Poco::JSON::Object &Obj, const std::string &Text) {
    Poco::JSON::Parser P;
    auto Doc = P.parse(Text.empty() ? std::string("{}") : Text).extract<Poco::JSON::Object::Ptr>();
    Obj.set(Key, Doc);
}

// ---- readers ---------------------------------------------------------------

inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, std::string &Value) {
    if (detail::Present(Obj, Key))
        Value = detail::TextOf(Obj->get(Key));
}

inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, bool &Value) {
    if (detail::Present(Obj, Key))
        Value = detail::TextOf(Obj->get(Key)) == "true";
}

inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, uint64_t &Value) {
    detail::ReadNumber(Obj, Key, Value);
}
inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, int64_t &Value) {
    detail::ReadNumber(Obj, Key, Value);
}
inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, uint32_t &Value) {
    detail::ReadNumber(Obj, Key, Value);
}
inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, int &Value) {
    detail::ReadNumber(Obj, Key, Value);
}
inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, uint16_t &Value) {
    detail::ReadNumber(Obj, Key, Value);
}
inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, double &Value) {
    detail::ReadNumber(Obj, Key, Value);
}

// Replaces the list; a null element raises, keeping the elements before it.
inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, Types::StringVec &Value) {
    if (!Obj->isArray(Key))
        return;
    Value.clear();
    const auto List = Obj->get(Key);
    for (const auto &E : detail::ArrayOf(List))
        Value.push_back(detail::TextOf(E));
}

// Replaces the list; an element that is null or no unsigned number raises.
inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, Types::U64Vec &Value) {
    if (!Obj->isArray(Key))
        return;
    Value.clear();
    const auto List = Obj->get(Key);
    for (const auto &E : detail::ArrayOf(List))
        Value.push_back(E.convert<uint64_t>());
}

// Appends one pair per element; a missing "tag" or "value" gives an empty text.
inline void field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key, Types::StringPairVec &Value) {
    if (!Obj->isArray(Key))
        return;
    const auto List = Obj->get(Key);
    for (const auto &E : detail::ArrayOf(List)) {
        auto Pair = detail::ObjectOf(E);
        Types::StringPair P;
        if (Pair->has("tag"))
            P.first = detail::TextOf(Pair->get("tag"));
        if (Pair->has("value"))
            P.second = detail::TextOf(Pair->get("value"));
        Value.push_back(std::move(P));
    }
}

// Appends one data object per element, whatever its own from_json returned.
template <typename T>
std::enable_if_t<detail::HasFromJson<T>::value> field_from_json(const Poco::JSON::Object::Ptr &Obj,
                                                                const char *Key, std::vector<T> &Value) {
    if (!Obj->isArray(Key))
        return;
    const auto List = Obj->get(Key);
    for (const auto &E : detail::ArrayOf(List)) {
        T Item;
        Item.from_json(detail::ObjectOf(E));
        Value.push_back(std::move(Item));
    }
}

// Reads a nested data object in place; its result is not looked at.
template <typename T>
std::enable_if_t<detail::HasFromJson<T>::value> field_from_json(const Poco::JSON::Object::Ptr &Obj,
                                                                const char *Key, T &Value) {
    if (Obj->isObject(Key))
        Value.from_json(detail::ObjectOf(Obj->get(Key)));
}

template <typename T, typename FromText>
std::enable_if_t<std::is_enum_v<T>, bool> field_from_json(const Poco::JSON::Object::Ptr &Obj, const char *Key,
                                                          T &Value, FromText Converter) {
    if (detail::Present(Obj, Key))
        Value = Converter(detail::TextOf(Obj->get(Key)));
    return true;
}

// The data objects held in the JSON array text; stops quietly at the first
// failure (bad text, an element that is not an object), keeping what it read.
template <typename T> std::vector<T> to_object_array(const std::string &Text) {
    std::vector<T> Result;
    if (Text.empty())
        return Result;
    try {
        Poco::JSON::Parser P;
        auto A = P.parse(Text).extract<Poco::JSON::Array::Ptr>();
        for (const auto &E : *A) {
            T Item;
            Item.from_json(detail::ObjectOf(E));
            Result.push_back(std::move(Item));
        }
    } catch (...) {
    }
    return Result;
}

// ---- field tables ------------------------------------------------------------
//
// A data object declares its fields once, in reading order, and lets to_json and
// from_json walk that declaration, so the keys written and the keys read cannot
// drift apart:
//
//     const auto DiGraphEntryFields = FieldTable(Field("parent", &DiGraphEntry::parent),
//                                                Field("child", &DiGraphEntry::child));
//     void DiGraphEntry::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, DiGraphEntryFields); }
//     bool DiGraphEntry::from_json(const Poco::JSON::Object::Ptr &Obj) {
//         return ReadFieldsOrFalse(*this, Obj, DiGraphEntryFields);
//     }
//
// The helper kind of each field follows from the member's type, through the
// field_to_json / field_from_json overloads above. Field kinds:
//   Field(key, &S::m)              written and read
//   WriteOnly(key, &S::m)          written, never read
//   ReadOnly(key, &S::m)           read, never written
//   Header(&S::info)               a nested record written and read flat in the
//                                  owner's own object; its read result is ignored
//   EnumText(key, &S::m, to, from) an enumeration carried as text by two converters
//   Embedded(key, &S::m)           JSON text written as a nested object
//                                  (EmbedDocument), read back as text
//   Computed(key, fn)              written only: the value fn(object) gives
// Writers walk the table in the same order as readers; since JSON objects keep
// their keys sorted, that order is visible only when one key is written twice.

enum class FieldUse { ReadWrite, WriteOnly, ReadOnly };

template <typename S, typename M> struct MemberField {
    const char *Key;
    M S::*Member;
    FieldUse Use;

    void Write(const S &Value, Poco::JSON::Object &Obj) const {
        if (Use != FieldUse::ReadOnly)
            field_to_json(Obj, Key, Value.*Member);
    }
    void Read(S &Value, const Poco::JSON::Object::Ptr &Obj) const {
        if (Use != FieldUse::WriteOnly)
            field_from_json(Obj, Key, Value.*Member);
    }
};

template <typename S, typename M> struct HeaderField {
    M S::*Member;

    void Write(const S &Value, Poco::JSON::Object &Obj) const { (Value.*Member).to_json(Obj); }
    void Read(S &Value, const Poco::JSON::Object::Ptr &Obj) const { (void)(Value.*Member).from_json(Obj); }
};

template <typename S, typename E> struct EnumTextField {
    const char *Key;
    E S::*Member;
    std::string (*ToText)(E);
    E (*FromText)(const std::string &);

    void Write(const S &Value, Poco::JSON::Object &Obj) const {
        field_to_json(Obj, Key, ToText(Value.*Member));
    }
    void Read(S &Value, const Poco::JSON::Object::Ptr &Obj) const {
        if (detail::Present(Obj, Key))
            Value.*Member = FromText(detail::TextOf(Obj->get(Key)));
    }
};

template <typename S> struct EmbeddedField {
    const char *Key;
    std::string S::*Member;

    void Write(const S &Value, Poco::JSON::Object &Obj) const { EmbedDocument(Key, Obj, Value.*Member); }
    void Read(S &Value, const Poco::JSON::Object::Ptr &Obj) const {
        field_from_json(Obj, Key, Value.*Member);
    }
};

template <typename S, typename Fn> struct ComputedField {
    const char *Key;
    Fn Compute;

    void Write(const S &Value, Poco::JSON::Object &Obj) const { field_to_json(Obj, Key, Compute(Value)); }
    void Read(S &, const Poco::JSON::Object::Ptr &) const {}
};

template <typename S, typename M> MemberField<S, M> Field(const char *Key, M S::*Member) {
    return {Key, Member, FieldUse::ReadWrite};
}
template <typename S, typename M> MemberField<S, M> WriteOnly(const char *Key, M S::*Member) {
    return {Key, Member, FieldUse::WriteOnly};
}
template <typename S, typename M> MemberField<S, M> ReadOnly(const char *Key, M S::*Member) {
    return {Key, Member, FieldUse::ReadOnly};
}
template <typename S, typename M> HeaderField<S, M> Header(M S::*Member) { return {Member}; }
template <typename S, typename E>
EnumTextField<S, E> EnumText(const char *Key, E S::*Member, std::string (*ToText)(E),
                             E (*FromText)(const std::string &)) {
    return {Key, Member, ToText, FromText};
}
template <typename S> EmbeddedField<S> Embedded(const char *Key, std::string S::*Member) {
    return {Key, Member};
}
// The structure type cannot be deduced from a callable: name it, Computed<Owner>(key, fn).
template <typename S, typename Fn> ComputedField<S, Fn> Computed(const char *Key, Fn Compute) {
    return {Key, Compute};
}

template <typename... Fields> std::tuple<Fields...> FieldTable(Fields... F) {
    return std::tuple<Fields...>(F...);
}

// Writes every field of the table; nothing is caught.
template <typename S, typename Table>
void WriteFields(const S &Value, Poco::JSON::Object &Obj, const Table &Fields) {
    std::apply([&](const auto &...F) { (F.Write(Value, Obj), ...); }, Fields);
}

// Reads every field of the table in order; what raises leaves through the caller.
template <typename S, typename Table>
void ReadFields(S &Value, const Poco::JSON::Object::Ptr &Obj, const Table &Fields) {
    std::apply([&](const auto &...F) { (F.Read(Value, Obj), ...); }, Fields);
}

// Reads every field of the table in order and returns true; any exception ends
// the reading silently and gives false, keeping the fields read before it.
template <typename S, typename Table>
bool ReadFieldsOrFalse(S &Value, const Poco::JSON::Object::Ptr &Obj, const Table &Fields) {
    try {
        ReadFields(Value, Obj, Fields);
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace Tarvelo::RESTAPI_utils

// Defines Type::to_json and Type::from_json over a field table that describes
// the whole structure, with the silent catch-all reading rule:
//     FIELD_TABLE_CONVERSIONS(DiGraphEntry, DiGraphEntryFields)
#define FIELD_TABLE_CONVERSIONS(Type, Table)                                                                 \
    void Type::to_json(Poco::JSON::Object &Obj) const {                                                      \
        ::Tarvelo::RESTAPI_utils::WriteFields(*this, Obj, Table);                                            \
    }                                                                                                        \
    bool Type::from_json(const Poco::JSON::Object::Ptr &Obj) {                                               \
        return ::Tarvelo::RESTAPI_utils::ReadFieldsOrFalse(*this, Obj, Table);                               \
    }
