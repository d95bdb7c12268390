// Reads arbitrary bytes as a server's answer and its body as JSON, as the
// download does with whatever a server sends.
#include "http_client.h"
#include "json_reading.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    for (bool closed : {true, false}) {
        const download::HttpAnswer a = download::parseHttpAnswer(raw, closed);
        try {
            const auto value = download::readBody(a.body);
            try {
                (void)download::readTotal(value);
            } catch (const download::JsonError&) {
            }
            if (value && !value->is_structured()) (void)download::nameText(*value);
        } catch (const download::JsonError&) {
        }
    }
    return 0;
}
