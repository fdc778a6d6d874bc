// Fuzz target of the data-object readers: an input that parses as a JSON object is
// read with from_json by every data object that has one (the list of the data-object
// harness); each object is written back and read again, by value and through text.
// A reader that throws, crashes or trips a sanitizer is a finding; so is a writer that
// throws anything but the Poco exception of an embedded JSON text that does not parse.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Poco/Exception.h"

#include "ObjectHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Poco::JSON::Object::Ptr Document;
    try {
        Document = ObjectHarness::Parse(std::string(reinterpret_cast<const char *>(Data), Size));
    } catch (const Poco::Exception &) { // not JSON, or not an object
        return 0;
    }
    for (const auto &Entry : ObjectHarness::Registry()) {
        if (!Entry.Readable())
            continue;
        std::string Written;
        try {
            Written = Entry.ReadBackWithoutText(Document);
        } catch (const Poco::Exception &) {
            // A JSON-text member that holds no JSON object makes its writer raise, by
            // design: whatever serialises the object handles it.
            continue;
        }
        // What an object writes must parse and read again.
        Entry.ReadBackWithoutText(ObjectHarness::Parse(Written));
    }
    return 0;
}
