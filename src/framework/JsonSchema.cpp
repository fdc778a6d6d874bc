#include "framework/JsonSchema.h"

#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "Poco/Exception.h"
#include "Poco/URI.h"

#include "framework/BoundedRegex.h"

namespace Tarvelo::JsonSchema {

namespace {

// Base URI of a root schema without "$id".
const std::string DefaultBaseUri{"json-schema:///root.json"};

// Nesting of schema evaluations beyond which validation stops descending: guards
// the stack against self-referencing schemas and absurdly deep instances.
constexpr int MaxEvaluationDepth = 512;

const std::set<std::string> TypeNames{"null", "boolean", "object", "array", "number", "integer", "string"};

std::string WithoutFragment(const std::string &Uri) { return Uri.substr(0, Uri.find('#')); }

std::string FragmentOf(const std::string &Uri) {
    auto Hash = Uri.find('#');
    return Hash == std::string::npos ? std::string{} : Uri.substr(Hash + 1);
}

// Resolves a reference against an absolute base URI; the fragment is kept verbatim.
std::string ResolveUri(const std::string &Base, const std::string &Reference) {
    auto Hash = Reference.find('#');
    std::string Path = Reference.substr(0, Hash);
    std::string Fragment = Hash == std::string::npos ? std::string{} : Reference.substr(Hash);
    // A fragment of the base is dropped, as only its document counts. With an empty path, as in
    // "#/definitions/a", the document stays the base's own and just the fragment is added.
    std::string Resolved = WithoutFragment(Base);
    if (!Path.empty()) {
        try {
            Poco::URI U(Resolved);
            U.resolve(Path);
            Resolved = U.toString();
        } catch (const Poco::Exception &E) {
            throw std::invalid_argument("invalid reference \"" + Reference + "\": " + E.displayText());
        }
    }
    return Resolved + Fragment;
}

// Fragments may be percent-encoded while the keys of Index are not: "/definitions/a%20b" has to
// become "/definitions/a b" to be found.
std::string PercentDecode(const std::string &S) {
    std::string R;
    try {
        Poco::URI::decode(S, R);
    } catch (const Poco::Exception &) {
        throw std::invalid_argument("invalid percent-encoding in \"" + S + "\"");
    }
    return R;
}

// "a/b~c" becomes "a~1b~0c". Both characters are handled in a single pass, so the "~" of a new
// "~1" is not escaped again.
std::string EscapePointerToken(const std::string &Token) {
    std::string R;
    for (char C : Token) {
        if (C == '~')
            R += "~0";
        else if (C == '/')
            R += "~1";
        else
            R += C;
    }
    return R;
}

// Counts every byte but the continuation bytes (10xxxxxx), so "é", stored as C3 A9, is one
// character. The encoding is not checked.
std::size_t Utf8Length(const std::string &S) {
    std::size_t N = 0;
    for (unsigned char C : S)
        if ((C & 0xC0) != 0x80)
            ++N;
    return N;
}

// Names the stored kind, so 1.0 is a "number" here although HasType takes it as an "integer" too.
// Signed and unsigned integers both reach the default case.
std::string TypeName(const json &V) {
    switch (V.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "boolean";
    case json::value_t::object:
        return "object";
    case json::value_t::array:
        return "array";
    case json::value_t::string:
        return "string";
    case json::value_t::number_float:
        return "number";
    default:
        return "integer";
    }
}

bool IsIntegral(const json &V) {
    if (V.is_number_integer())
        return true;
    if (!V.is_number_float())
        return false;
    double D = V.get<double>();
    // Infinity equals its own floor, hence the test for a finite value; 2.0 is integral, 2.5 is
    // not.
    return std::isfinite(D) && std::floor(D) == D;
}

bool HasType(const json &V, const std::string &Type) {
    // These two names overlap and cannot be compared by TypeName: 3 is both an "integer" and a
    // "number".
    if (Type == "integer")
        return IsIntegral(V);
    if (Type == "number")
        return V.is_number();
    return TypeName(V) == Type;
}

std::string Compact(const json &V) { return V.dump(); }

// True when V nests deeper than Limit; walks without recursion (comparing, copying or
// printing such a value would recurse once per level), keeping one position per level.
bool NestsDeeperThan(const json &V, int Limit) {
    if (!V.is_structured())
        return false;
    struct Level {
        json::const_iterator At, End;
    };
    std::vector<Level> Path{{V.cbegin(), V.cend()}};
    while (!Path.empty()) {
        Level &Top = Path.back();
        if (Top.At == Top.End) {
            Path.pop_back();
            continue;
        }
        const json &Child = *Top.At++; // at the depth Path.size()
        if (static_cast<int>(Path.size()) > Limit)
            return true;
        if (Child.is_structured())
            Path.push_back({Child.cbegin(), Child.cend()});
    }
    return false;
}

// Reports one violation of the instance being checked.
using Reporter = std::function<void(const std::string &Message)>;

// Counts violations of a sub-schema without passing them on (anyOf, oneOf, not, if, contains).
class CountingHandler : public ErrorHandler {
  public:
    void error(const json::json_pointer &, const json &, const std::string &) override { ++Count; }
    int Count = 0;
};

// Passes on the first MaxViolationsReported violations and counts the rest.
class CappingHandler : public ErrorHandler {
  public:
    explicit CappingHandler(ErrorHandler &Next) : Next_(Next) {}
    void error(const json::json_pointer &Pointer, const json &Instance, const std::string &Message) override {
        if (Reported_ < MaxViolationsReported) {
            ++Reported_;
            Next_.error(Pointer, Instance, Message);
        } else {
            ++Unreported;
        }
    }
    std::size_t Unreported = 0;

  private:
    ErrorHandler &Next_;
    std::size_t Reported_ = 0;
};

} // namespace

struct Validator::Impl {
    SchemaLoader Loader;
    FormatChecker Format;
    ContentChecker Content;

    std::deque<json> Documents;                    // root schema and loaded documents
    std::map<std::string, const json *> Index;     // absolute URI with fragment -> schema
    std::map<std::string, const json *> Resources; // absolute URI without fragment -> its root
    std::set<const json *> Walked;                 // schemas already indexed
    std::map<const json *, const json *> RefTargets;
    std::map<std::string, BoundedRegex> Patterns;
    MatchBudget *CompileTime = nullptr; // while SetRootSchema runs, when given
    std::string RootUri;

    // A "$ref" met while walking. It waits because its target may be further on or in a document
    // that is not loaded yet.
    struct PendingRef {
        const json *Holder;
        std::string Target;
    };
    std::vector<PendingRef> Pending;

    // ---- compilation -----------------------------------------------------------------------

    static void Require(bool Condition, const std::string &Where, const std::string &What) {
        // A malformed schema gives std::invalid_argument; a reference without a target gives
        // std::logic_error, its base class, so one handler can take both.
        if (!Condition)
            throw std::invalid_argument("invalid schema at " + Where + ": " + What);
    }

    void CompilePattern(const std::string &Pattern, const std::string &Where) {
        if (Patterns.count(Pattern))
            return;
        auto CheckTime = [this] {
            if (CompileTime != nullptr && CompileTime->Spent())
                throw std::runtime_error("the time allowed is spent while compiling the patterns of the schema");
        };
        CheckTime();
        try {
            Patterns.emplace(Pattern, BoundedRegex(Pattern));
        } catch (const std::invalid_argument &E) {
            throw std::invalid_argument("invalid schema at " + Where + ": bad pattern \"" + Pattern +
                                        "\": " + E.what());
        }
        // The clock is read after every pattern, so the last one cannot take the schema past
        // the allowance unnoticed either.
        CheckTime();
    }

    // The validation methods read these keywords without testing their types again, so a keyword
    // added there needs its test here. Unknown keywords are passed over.
    void CheckKeywords(const json &S, const std::string &Where) {
        if (auto It = S.find("type"); It != S.end()) {
            auto Known = [](const json &T) { return T.is_string() && TypeNames.count(T.get<std::string>()); };
            bool Ok = Known(*It);
            if (It->is_array()) {
                Ok = true;
                for (const auto &T : *It)
                    Ok = Ok && Known(T);
            }
            Require(Ok, Where, "\"type\" must be a type name or a list of them");
        }
        for (const char *K :
             {"maxLength", "minLength", "maxItems", "minItems", "maxProperties", "minProperties"})
            if (auto It = S.find(K); It != S.end())
                Require(IsIntegral(*It) && It->get<double>() >= 0, Where,
                        std::string("\"") + K + "\" must be a non-negative integer");
        for (const char *K : {"maximum", "minimum", "exclusiveMaximum", "exclusiveMinimum"})
            if (auto It = S.find(K); It != S.end())
                Require(It->is_number(), Where, std::string("\"") + K + "\" must be a number");
        // Zero is refused also because CheckNumber divides by this value.
        if (auto It = S.find("multipleOf"); It != S.end())
            Require(It->is_number() && It->get<double>() > 0, Where, "\"multipleOf\" must be a number above 0");
        if (auto It = S.find("enum"); It != S.end())
            Require(It->is_array(), Where, "\"enum\" must be an array");
        if (auto It = S.find("required"); It != S.end()) {
            Require(It->is_array(), Where, "\"required\" must be an array");
            for (const auto &R : *It)
                Require(R.is_string(), Where, "\"required\" must hold strings");
        }
        if (auto It = S.find("uniqueItems"); It != S.end())
            Require(It->is_boolean(), Where, "\"uniqueItems\" must be a boolean");
        if (auto It = S.find("format"); It != S.end())
            Require(It->is_string(), Where, "\"format\" must be a string");
        // Compiled now, so that a bad pattern fails with the schema and SearchPattern finds it
        // ready.
        if (auto It = S.find("pattern"); It != S.end()) {
            Require(It->is_string(), Where, "\"pattern\" must be a string");
            CompilePattern(It->get<std::string>(), Where);
        }
        if (auto It = S.find("patternProperties"); It != S.end()) {
            Require(It->is_object(), Where, "\"patternProperties\" must be an object");
            for (const auto &[Pattern, Sub] : It->items())
                CompilePattern(Pattern, Where);
        }
        if (auto It = S.find("dependencies"); It != S.end()) {
            Require(It->is_object(), Where, "\"dependencies\" must be an object");
            for (const auto &[Name, Dep] : It->items())
                if (Dep.is_array())
                    for (const auto &R : Dep)
                        Require(R.is_string(), Where, "property dependencies must be strings");
        }
    }

    // Registers the schema S (and every sub-schema) under its URIs. Base is the URI of the
    // enclosing resource, Pointer the JSON pointer of S inside that resource.
    void IndexSchema(const json &S, std::string Base, std::string Pointer, int Depth = 0) {
        // Still the place in the enclosing resource; it is set again below, once "$id" may have
        // moved the schema to a resource of its own.
        std::string Where = Base + "#" + Pointer;
        Require(Depth < MaxEvaluationDepth, Where, "schema nested too deeply");
        // Entered before any sub-schema, so ResolveReferences can tell that a target has been
        // walked and its references are queued or resolved.
        Walked.insert(&S);
        if (S.is_boolean()) {
            Index.emplace(Where, &S);
            return;
        }
        Require(S.is_object(), Where, "a schema must be an object or a boolean");

        auto Ref = S.find("$ref");
        auto Id = S.find("$id");
        // A "$ref" makes every sibling keyword ignored, "$id" included.
        if (Id != S.end() && Ref == S.end()) {
            Require(Id->is_string(), Where, "\"$id\" must be a string");
            std::string Resolved = ResolveUri(Base, Id->get<std::string>());
            std::string Fragment = FragmentOf(Resolved);
            std::string Resource = WithoutFragment(Resolved);
            // An "$id" with another document part starts a new resource: from here on Base and
            // Pointer, and with them relative references further in, count from this schema. A
            // pointer from the outer resource still reaches it through Lookup's search in the
            // document.
            if (Resource != WithoutFragment(Base)) {
                Base = Resource;
                Pointer.clear();
                Resources.emplace(Base, &S);
                Index.emplace(Base + "#", &S);
            }
            // A plain name such as "#item" becomes an address of its own. A fragment that starts
            // with "/" is a pointer and adds nothing to Index here.
            if (!Fragment.empty() && Fragment[0] != '/')
                Index.emplace(Resource + "#" + PercentDecode(Fragment), &S);
        }
        Index.emplace(Base + "#" + Pointer, &S);
        Where = Base + "#" + Pointer;

        if (Ref != S.end()) {
            Require(Ref->is_string(), Where, "\"$ref\" must be a string");
            // Resolved now, while the Base it is relative to is known.
            Pending.push_back({&S, ResolveUri(Base, Ref->get<std::string>())});
        } else {
            CheckKeywords(S, Where);
        }

        // Sub-schemas beside a "$ref" are walked as well: they play no part in validating this
        // schema, but "definitions" there may still be referenced.
        auto Sub = [&](const std::string &Key, const json &Child) {
            IndexSchema(Child, Base, Pointer + "/" + EscapePointerToken(Key), Depth + 1);
        };
        for (const char *K : {"additionalItems", "contains", "additionalProperties", "propertyNames", "not",
                              "if", "then", "else"})
            if (auto It = S.find(K); It != S.end())
                Sub(K, *It);
        if (auto It = S.find("items"); It != S.end()) {
            if (It->is_array()) {
                for (std::size_t i = 0; i < It->size(); ++i)
                    Sub("items/" + std::to_string(i), (*It)[i]);
            } else {
                Sub("items", *It);
            }
        }
        for (const char *K : {"allOf", "anyOf", "oneOf"})
            if (auto It = S.find(K); It != S.end()) {
                Require(It->is_array() && !It->empty(), Where,
                        std::string("\"") + K + "\" must be a non-empty array");
                for (std::size_t i = 0; i < It->size(); ++i)
                    Sub(std::string(K) + "/" + std::to_string(i), (*It)[i]);
            }
        for (const char *K : {"properties", "patternProperties", "definitions"})
            if (auto It = S.find(K); It != S.end()) {
                Require(It->is_object(), Where, std::string("\"") + K + "\" must be an object");
                for (const auto &[Name, Child] : It->items())
                    Sub(std::string(K) + "/" + EscapePointerToken(Name), Child);
            }
        // CheckKeywords has not run on a schema with "$ref", so the type is tested again before
        // items() is used.
        if (auto It = S.find("dependencies"); It != S.end() && It->is_object())
            for (const auto &[Name, Child] : It->items())
                if (!Child.is_array())
                    Sub("dependencies/" + EscapePointerToken(Name), Child);
    }

    void AddDocument(json Document, const std::string &Uri) {
        const json &D = Documents.emplace_back(std::move(Document));
        // Registered under the address it was asked for, even when its own "$id" differs;
        // ResolveReferences depends on this to load a document only once.
        Resources.emplace(Uri, &D);
        IndexSchema(D, Uri, "");
    }

    // The schema a resolved URI names: an indexed location, or a JSON pointer into a
    // known resource (a reference may point anywhere inside a document).
    const json *Lookup(const std::string &Uri) const {
        // Decoded to match the keys of Index; the document part is compared as it stands.
        std::string Fragment = PercentDecode(FragmentOf(Uri));
        if (auto It = Index.find(WithoutFragment(Uri) + "#" + Fragment); It != Index.end())
            return It->second;
        auto Resource = Resources.find(WithoutFragment(Uri));
        // A plain name that is not in Index cannot be searched as a pointer, and json_pointer
        // would throw for it.
        if (Resource == Resources.end() || (!Fragment.empty() && Fragment[0] != '/'))
            return nullptr;
        try {
            // The const at() throws for a missing member instead of adding it. An empty fragment
            // gives the root, and a value that is neither object nor boolean is no schema.
            const json &Target = Resource->second->at(json::json_pointer(Fragment));
            return (Target.is_object() || Target.is_boolean()) ? &Target : nullptr;
        } catch (const json::exception &) {
            return nullptr;
        }
    }

    void ResolveReferences() {
        while (!Pending.empty()) {
            PendingRef P = Pending.back();
            Pending.pop_back();
            const json *Target = Lookup(P.Target);
            std::string Document = WithoutFragment(P.Target);
            if (Target == nullptr && Loader && Resources.find(Document) == Resources.end()) {
                json Loaded;
                try {
                    Loader(Document, Loaded);
                } catch (const std::bad_alloc &) {
                    throw;
                } catch (const std::exception &E) {
                    throw std::logic_error("cannot load schema " + Document + ": " + E.what());
                }
                AddDocument(std::move(Loaded), Document);
                Pending.push_back(P);
                continue;
            }
            if (Target == nullptr)
                throw std::logic_error("unresolved reference: " + P.Target);
            // A target outside the known keywords has not been walked yet: its own
            // references must be resolved too.
            if (Walked.count(Target) == 0)
                IndexSchema(*Target, Document, PercentDecode(FragmentOf(P.Target)));
            RefTargets[P.Holder] = Target;
        }
        // A chain of references that comes back to itself validates nothing and never ends.
        for (const auto &[Holder, Target] : RefTargets) {
            std::set<const json *> Seen{Holder};
            for (auto It = RefTargets.find(Target); It != RefTargets.end(); It = RefTargets.find(It->second))
                if (!Seen.insert(It->first).second)
                    throw std::invalid_argument("circular reference chain in schema");
        }
    }

    // ---- validation ------------------------------------------------------------------------

    enum class Verdict { Valid, Invalid, Undecided };

    // Something the validation could not decide (a search the engine gave up on, a spent
    // allowance): where and why. It is not a violation: under "not" or "if" a violation
    // turns into acceptance, and what could not be checked must never be accepted.
    struct Doubt {
        json::json_pointer Where;
        std::string Why;
    };

    // What one evaluation finds: its violations go to Handler, its first doubt is kept.
    struct Findings {
        ErrorHandler &Handler;
        std::optional<Doubt> Undecided;
    };

    // What one evaluation of a schema costs, in matching steps, towards the allowance.
    static constexpr uint64_t StepsPerCheck = 64;

    struct Context {
        Findings &Out;
        int Depth;
        MatchBudget &Time; // shared by the whole validation
    };

    static void Raise(const Context &Ctx, Doubt D) {
        if (!Ctx.Out.Undecided)
            Ctx.Out.Undecided = std::move(D);
    }

    // Searches Subject for Pattern (compiled with the schema). A search that the engine
    // gives up on is a doubt; What names the subject in its reason.
    BoundedRegex::Outcome SearchPattern(const std::string &Pattern, const std::string &Subject,
                                        const std::string &What, const json::json_pointer &P,
                                        const Context &Ctx) const {
        std::string Why;
        auto Result = Patterns.at(Pattern).Search(Subject, &Why, &Ctx.Time);
        if (Result == BoundedRegex::Outcome::Undecided)
            Raise(Ctx,
                  {P, What + " could not be checked against the pattern " + json(Pattern).dump() + ": " + Why});
        return Result;
    }

    // The verdict of S on I, reporting nothing; Why receives the first doubt of an
    // undecided verdict unless it holds one already.
    Verdict Evaluate(const json &S, const json &I, const json::json_pointer &P, const Context &Ctx,
                     std::optional<Doubt> &Why) const {
        CountingHandler C;
        Findings Out{C, std::nullopt};
        Context Sub{Out, Ctx.Depth, Ctx.Time};
        Check(S, I, P, Sub);
        if (C.Count > 0) // a schema holds all its keywords: one violation decides
            return Verdict::Invalid;
        if (!Out.Undecided)
            return Verdict::Valid;
        if (!Why)
            Why = std::move(Out.Undecided);
        return Verdict::Undecided;
    }

    void Check(const json &S, const json &I, const json::json_pointer &P, Context &Ctx) const {
        Reporter Report = [&](const std::string &Message) { Ctx.Out.Handler.error(P, I, Message); };
        if (S.is_boolean()) {
            if (!S.get<bool>())
                Report("instance not allowed: the schema is false");
            return;
        }
        if (Ctx.Time.SpentAfter(StepsPerCheck)) {
            Raise(Ctx, {P, "the time allowed for validating it is spent"});
            return;
        }
        if (Ctx.Depth >= MaxEvaluationDepth) {
            Raise(Ctx, {P, "the instance is nested too deeply to validate"});
            return;
        }
        Context Inner{Ctx.Out, Ctx.Depth + 1, Ctx.Time};
        if (auto Ref = RefTargets.find(&S); Ref != RefTargets.end()) {
            Check(*Ref->second, I, P, Inner);
            return;
        }
        CheckGeneric(S, I, Ctx, Report);
        CheckCombinations(S, I, P, Inner, Report);
        if (I.is_number())
            CheckNumber(S, I, Report);
        else if (I.is_string())
            CheckString(S, I.get_ref<const std::string &>(), P, Inner, Report);
        else if (I.is_array())
            CheckArray(S, I, P, Inner, Report);
        else if (I.is_object())
            CheckObject(S, I, P, Inner, Report);
    }

    // Comparing with structured values (and printing them in the violation) takes time in
    // proportion to their size: the clock is read after it. A scalar counts one step.
    static void CountComparisons(std::size_t Scalars, bool Structured, const Context &Ctx) {
        if (Structured)
            (void)Ctx.Time.Spent();
        else
            (void)Ctx.Time.SpentAfter(Scalars);
    }

    void CheckGeneric(const json &S, const json &I, const Context &Ctx, const Reporter &Report) const {
        if (auto It = S.find("type"); It != S.end()) {
            bool Ok = false;
            if (It->is_string())
                Ok = HasType(I, It->get<std::string>());
            else
                for (const auto &T : *It)
                    Ok = Ok || HasType(I, T.get<std::string>());
            if (!Ok)
                Report("instance type " + TypeName(I) + " is not allowed: expected " + Compact(*It));
        }
        if (auto It = S.find("const"); It != S.end()) {
            if (*It != I)
                Report("instance is not the constant " + Compact(*It));
            CountComparisons(1, It->is_structured(), Ctx);
        }
        if (auto It = S.find("enum"); It != S.end()) {
            bool Found = false, Structured = false;
            for (const auto &E : *It) {
                Found = Found || E == I;
                Structured = Structured || E.is_structured();
            }
            if (!Found)
                Report("instance is not one of the values of the enumeration " + Compact(*It));
            CountComparisons(It->size(), Structured, Ctx);
        }
    }

    // Each combinator decides on the verdicts of its sub-schemas, and stays undecided
    // when an undecided one could change its answer.
    void CheckCombinations(const json &S, const json &I, const json::json_pointer &P, Context &Ctx,
                           const Reporter &Report) const {
        if (auto It = S.find("allOf"); It != S.end())
            for (const auto &Sub : *It)
                Check(Sub, I, P, Ctx);
        if (auto It = S.find("anyOf"); It != S.end())
            RequireOne(
                It->size(),
                [&](std::size_t i, std::optional<Doubt> &Why) { return Evaluate((*It)[i], I, P, Ctx, Why); },
                Ctx, [&] { Report("instance matches none of the schemas of \"anyOf\""); });
        if (auto It = S.find("oneOf"); It != S.end()) {
            int Matches = 0;
            std::optional<Doubt> Why;
            for (const auto &Sub : *It) {
                auto V = Evaluate(Sub, I, P, Ctx, Why);
                Matches += V == Verdict::Valid ? 1 : 0;
                if (Matches > 1)
                    break;
            }
            if (Matches <= 1 && Why)
                Raise(Ctx, std::move(*Why));
            else if (Matches != 1)
                Report("instance matches " + std::to_string(Matches) +
                       " of the schemas of \"oneOf\" instead of exactly one");
        }
        if (auto It = S.find("not"); It != S.end()) {
            std::optional<Doubt> Why;
            auto V = Evaluate(*It, I, P, Ctx, Why);
            if (V == Verdict::Valid)
                Report("instance matches the schema of \"not\"");
            else if (V == Verdict::Undecided)
                Raise(Ctx, std::move(*Why));
        }
        if (auto It = S.find("if"); It != S.end()) {
            std::optional<Doubt> Why;
            auto Condition = Evaluate(*It, I, P, Ctx, Why);
            if (Condition != Verdict::Undecided) {
                if (auto B = S.find(Condition == Verdict::Valid ? "then" : "else"); B != S.end())
                    Check(*B, I, P, Ctx);
            } else {
                // Either branch may apply: decided only when both hold.
                std::optional<Doubt> Unused;
                auto Holds = [&](const char *Branch) {
                    auto B = S.find(Branch);
                    return B == S.end() || Evaluate(*B, I, P, Ctx, Unused) == Verdict::Valid;
                };
                if (!Holds("then") || !Holds("else"))
                    Raise(Ctx, std::move(*Why));
            }
        }
    }

    // "anyOf" and "contains": valid when one of Count candidates is, undecided when none
    // is but one could be; otherwise None() reports the violation.
    template <typename Judge, typename Failure>
    static void RequireOne(std::size_t Count, Judge Candidate, const Context &Ctx, Failure None) {
        std::optional<Doubt> Why;
        for (std::size_t i = 0; i < Count; ++i)
            if (Candidate(i, Why) == Verdict::Valid)
                return;
        if (Why)
            Raise(Ctx, std::move(*Why));
        else
            None();
    }

    void CheckNumber(const json &S, const json &I, const Reporter &Report) const {
        double V = I.get<double>();
        // Fails gets the instance first and the limit second, and is true for a violation.
        auto Limit = [&](const char *Key, auto Fails, const char *Text) {
            if (auto It = S.find(Key); It != S.end() && Fails(V, It->template get<double>()))
                Report(std::string("instance ") + Text + " " + Compact(*It));
        };
        Limit(
            "maximum", [](double A, double B) { return A > B; }, "exceeds the maximum of");
        Limit(
            "exclusiveMaximum", [](double A, double B) { return A >= B; },
            "is not below the exclusive maximum of");
        Limit(
            "minimum", [](double A, double B) { return A < B; }, "is below the minimum of");
        Limit(
            "exclusiveMinimum", [](double A, double B) { return A <= B; },
            "is not above the exclusive minimum of");
        if (auto It = S.find("multipleOf"); It != S.end()) {
            bool Ok;
            // Integers are tested by remainder, since the tolerance below grows with the quotient:
            // 10000000001 / 2 is 0.5 away from an integer, but the tolerance would be about 5.
            if (I.is_number_integer() && It->is_number_integer()) {
                Ok = I.get<int64_t>() % It->get<int64_t>() == 0;
            } else {
                double Q = V / It->get<double>();
                // 0.3 / 0.1 gives 2.9999999999999996, which a strict test would refuse; it is
                // within 3e-9 of 3 and passes. A quotient that overflows to infinity does not.
                Ok = std::isfinite(Q) && std::fabs(Q - std::round(Q)) <= 1e-9 * std::max(1.0, std::fabs(Q));
            }
            if (!Ok)
                Report("instance is not a multiple of " + Compact(*It));
        }
    }

    void CheckString(const json &S, const std::string &V, const json::json_pointer &P, const Context &Ctx,
                     const Reporter &Report) const {
        if (auto It = S.find("maxLength"); It != S.end() && Utf8Length(V) > It->get<std::size_t>())
            Report("instance is longer than " + Compact(*It) + " characters");
        if (auto It = S.find("minLength"); It != S.end() && Utf8Length(V) < It->get<std::size_t>())
            Report("instance is shorter than " + Compact(*It) + " characters");
        if (auto It = S.find("pattern"); It != S.end()) {
            const auto &Pattern = It->get_ref<const std::string &>();
            if (V.size() > MaxPatternSubjectLength)
                Raise(Ctx, {P, "the instance of " + std::to_string(V.size()) +
                                   " bytes is too long for the pattern check (at most " +
                                   std::to_string(MaxPatternSubjectLength) + ")"});
            else if (SearchPattern(Pattern, V, "the instance", P, Ctx) == BoundedRegex::Outcome::NoMatch)
                Report("instance does not match the pattern " + Compact(*It));
        }
        // A checker's work is not counted in steps (the "regex" format compiles the value):
        // the clock is read after each check. Memory running out is no verdict on the value.
        if (auto It = S.find("format"); It != S.end() && Format) {
            try {
                Format(It->get<std::string>(), V);
            } catch (const std::bad_alloc &) {
                throw;
            } catch (const std::exception &E) {
                Report(FormatCheckFailedPrefix + E.what());
            }
            (void)Ctx.Time.Spent();
        }
        if (Content && (S.contains("contentEncoding") || S.contains("contentMediaType"))) {
            try {
                Content(S.value("contentEncoding", ""), S.value("contentMediaType", ""), json(V));
            } catch (const std::bad_alloc &) {
                throw;
            } catch (const std::exception &E) {
                Report(std::string("content-checking failed: ") + E.what());
            }
            (void)Ctx.Time.Spent();
        }
    }

    void CheckArray(const json &S, const json &I, const json::json_pointer &P, Context &Ctx,
                    const Reporter &Report) const {
        if (auto It = S.find("maxItems"); It != S.end() && I.size() > It->get<std::size_t>())
            Report("array has more than " + Compact(*It) + " items");
        if (auto It = S.find("minItems"); It != S.end() && I.size() < It->get<std::size_t>())
            Report("array has fewer than " + Compact(*It) + " items");
        if (auto It = S.find("uniqueItems"); It != S.end() && It->get<bool>()) {
            // Every pair is compared (items of mixed number types have no safe order to
            // sort by), under the allowance: a long array cannot take long. Comparing
            // structured items takes time in proportion to their size: the clock is read
            // after each such pair.
            bool Unique = true;
            for (std::size_t a = 0; a < I.size() && Unique && !Ctx.Time.KnownSpent(); ++a)
                for (std::size_t b = a + 1; b < I.size() && Unique && !Ctx.Time.KnownSpent(); ++b) {
                    Unique = I[a] != I[b];
                    CountComparisons(1, I[a].is_structured() && I[b].is_structured(), Ctx);
                }
            if (!Unique)
                Report("array items are not unique");
            else if (Ctx.Time.KnownSpent())
                Raise(Ctx, {P, "the time allowed for validating it is spent"});
        }
        if (auto It = S.find("items"); It != S.end()) {
            if (It->is_array()) {
                auto Additional = S.find("additionalItems");
                for (std::size_t i = 0; i < I.size() && !Ctx.Time.KnownSpent(); ++i) {
                    if (i < It->size())
                        Check((*It)[i], I[i], P / i, Ctx);
                    else if (Additional != S.end())
                        Check(*Additional, I[i], P / i, Ctx);
                }
            } else {
                for (std::size_t i = 0; i < I.size() && !Ctx.Time.KnownSpent(); ++i)
                    Check(*It, I[i], P / i, Ctx);
            }
        }
        if (auto It = S.find("contains"); It != S.end())
            RequireOne(
                I.size(),
                [&](std::size_t i, std::optional<Doubt> &Why) { return Evaluate(*It, I[i], P / i, Ctx, Why); },
                Ctx, [&] { Report("array holds no item that matches \"contains\""); });
    }

    void CheckObject(const json &S, const json &I, const json::json_pointer &P, Context &Ctx,
                     const Reporter &Report) const {
        if (auto It = S.find("maxProperties"); It != S.end() && I.size() > It->get<std::size_t>())
            Report("object has more than " + Compact(*It) + " properties");
        if (auto It = S.find("minProperties"); It != S.end() && I.size() < It->get<std::size_t>())
            Report("object has fewer than " + Compact(*It) + " properties");
        if (auto It = S.find("required"); It != S.end())
            for (const auto &Name : *It)
                if (!I.contains(Name.get<std::string>()))
                    Report("required property \"" + Name.get<std::string>() + "\" is missing");

        auto Properties = S.find("properties");
        auto PatternProperties = S.find("patternProperties");
        auto Additional = S.find("additionalProperties");
        for (const auto &[Name, Value] : I.items()) {
            if (Ctx.Time.KnownSpent())
                break;
            bool Matched = false;
            bool Unsure = false; // a name search gave up: additionalProperties may not apply
            if (Properties != S.end())
                if (auto Sub = Properties->find(Name); Sub != Properties->end()) {
                    Matched = true;
                    Check(*Sub, Value, P / Name, Ctx);
                }
            if (PatternProperties != S.end()) {
                // Very long names are refused instead of being searched, as long strings
                // are by "pattern".
                if (Name.size() > MaxPatternSubjectLength) {
                    Raise(Ctx, {P / Name, "the property name is too long for patternProperties (more than " +
                                              std::to_string(MaxPatternSubjectLength) + " bytes)"});
                    continue;
                }
                for (const auto &[Pattern, Sub] : PatternProperties->items()) {
                    if (Ctx.Time.KnownSpent())
                        break;
                    auto Found = SearchPattern(Pattern, Name, "a property name", P / Name, Ctx);
                    Unsure = Unsure || Found == BoundedRegex::Outcome::Undecided;
                    if (Found == BoundedRegex::Outcome::Match) {
                        Matched = true;
                        Check(Sub, Value, P / Name, Ctx);
                    }
                }
            }
            if (!Matched && !Unsure && Additional != S.end())
                Check(*Additional, Value, P / Name, Ctx);
        }

        if (auto It = S.find("dependencies"); It != S.end())
            for (const auto &[Name, Dependency] : It->items()) {
                if (!I.contains(Name))
                    continue;
                if (Dependency.is_array()) {
                    for (const auto &Needed : Dependency)
                        if (!I.contains(Needed.get<std::string>()))
                            Report("property \"" + Name + "\" needs property \"" + Needed.get<std::string>() +
                                   "\"");
                } else {
                    Check(Dependency, I, P, Ctx);
                }
            }
        if (auto It = S.find("propertyNames"); It != S.end())
            for (const auto &[Name, Value] : I.items()) {
                if (Ctx.Time.KnownSpent())
                    break;
                Check(*It, json(Name), P / Name, Ctx);
            }
    }
};

// No schema is set yet: Validate throws std::logic_error until SetRootSchema has succeeded.
Validator::Validator(SchemaLoader Loader, FormatChecker Format, ContentChecker Content)
    : Impl_(std::make_unique<Impl>()) {
    Impl_->Loader = std::move(Loader);
    Impl_->Format = std::move(Format);
    Impl_->Content = std::move(Content);
}

Validator::~Validator() = default;
// The moved-from object has no Impl left and can only be destroyed or assigned to.
Validator::Validator(Validator &&) noexcept = default;
Validator &Validator::operator=(Validator &&) noexcept = default;

void Validator::SetRootSchema(const json &Schema, MatchBudget *Allowance) {
    if (NestsDeeperThan(Schema, MaxEvaluationDepth))
        throw std::invalid_argument("invalid schema: nested too deeply");
    try {
        auto Fresh = std::make_unique<Impl>();
        Fresh->Loader = Impl_->Loader;
        Fresh->Format = Impl_->Format;
        Fresh->Content = Impl_->Content;
        Fresh->CompileTime = Allowance;
        std::string Uri = DefaultBaseUri;
        if (Schema.is_object())
            if (auto Id = Schema.find("$id"); Id != Schema.end() && Id->is_string() && !Schema.contains("$ref"))
                Uri = WithoutFragment(ResolveUri(DefaultBaseUri, Id->get<std::string>()));
        Fresh->RootUri = Uri;
        Fresh->AddDocument(Schema, Uri);
        Fresh->ResolveReferences();
        Fresh->CompileTime = nullptr;
        Impl_ = std::move(Fresh);
    } catch (const std::bad_alloc &) {
        throw std::runtime_error("the memory needed to compile the schema is not available");
    }
}

void Validator::Validate(const json &Instance, ErrorHandler &Handler, const std::string &InitialUri,
                         MatchBudget *Allowance) const {
    if (Impl_->Documents.empty())
        throw std::logic_error("no root schema has been set");
    const json *Start = Impl_->Lookup(ResolveUri(Impl_->RootUri, InitialUri));
    if (Start == nullptr)
        throw std::logic_error("no schema at " + InitialUri);
    const json::json_pointer Root;
    // Comparing ("const", "enum", "uniqueItems"), copying and printing a value recurse once
    // per level: a deeper document is not checked at all, and is reported with an empty
    // value of its type in its place.
    if (NestsDeeperThan(Instance, MaxInstanceDepth - 1)) { // more levels than the bound
        Handler.error(Root, json(Instance.type()),
                      UndecidedPrefix + "the document is nested too deeply to validate (more than " +
                          std::to_string(MaxInstanceDepth) + " levels)");
        return;
    }
    MatchBudget Own(TimePerValidation);
    MatchBudget &Time = Allowance != nullptr ? *Allowance : Own;
    CappingHandler Capped(Handler);
    Impl::Findings Out{Capped, std::nullopt};
    Impl::Context Ctx{Out, 0, Time};
    bool OutOfMemory = false;
    try {
        Impl_->Check(*Start, Instance, Root, Ctx);
    } catch (const std::bad_alloc &) {
        OutOfMemory = true; // what was left unchecked is not accepted
    }
    if (Capped.Unreported > 0)
        Handler.error(Root, Instance,
                      std::to_string(Capped.Unreported) + " more violations found and not reported (at most " +
                          std::to_string(MaxViolationsReported) + " are)");
    // Once the allowance is spent nothing more was checked, whatever the first doubt was.
    if (Time.KnownSpent())
        Out.Undecided = Impl::Doubt{
            Root, "the time allowed for validating it (" +
                      std::to_string(
                          std::chrono::duration_cast<std::chrono::milliseconds>(Time.Allowance()).count()) +
                      " ms of CPU time) is spent"};
    if (OutOfMemory)
        Out.Undecided = Impl::Doubt{Root, "the memory needed to check it is not available"};
    if (Out.Undecided) {
        const auto &Where = Out.Undecided->Where;
        Handler.error(Where, Instance.contains(Where) ? Instance.at(Where) : Instance,
                      UndecidedPrefix + Out.Undecided->Why);
    }
}

} // namespace Tarvelo::JsonSchema
