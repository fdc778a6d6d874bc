/*
 * Answers a GET with a JSON object holding the e-mail from UserInfo_, a fixed text and the current
 * time.
 */
#include "RESTAPI/GreetingEndpoint.h"

#include "framework/utils.h"

namespace Tarvelo {

void GreetingEndpoint::DoGet() {
    Poco::JSON::Object Answer;
    Answer.set("From", UserInfo_.userinfo.email);
    Answer.set("response", "World!");
    Answer.set("time", static_cast<int64_t>(Utils::Now()));
    ReturnObject(Answer);
}

} // namespace Tarvelo
