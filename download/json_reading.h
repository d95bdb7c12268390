#pragma once

// How the download reads an answer body as JSON.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace download {

using Json = nlohmann::ordered_json;

struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One value from the start of the body; text after it is ignored. An empty or
// blank body gives no value. A body that is not JSON throws the reader's error.
std::optional<Json> readBody(const std::string& body);

// The whole number of "_total" of a top-level object. Integers as they are,
// fractions rounded half to even, whole-number strings, true/false as 1/0.
// Anything else, or a number outside the signed 32-bit range, throws.
int32_t readTotal(const std::optional<Json>& value);

// The text of a scalar that stands as a title: strings as UTF-8, integers in
// decimal, "True"/"False", fractions in their shortest round-trip form
// ("1.5", "42.0"); cut before the first NUL.
std::string nameText(const Json& value);

}  // namespace download
