#include "json_reading.h"

#include <gtest/gtest.h>

using namespace download;

TEST(JsonReading, bodyIsOneValueFromTheStart)
{
    EXPECT_FALSE(readBody("").has_value());
    EXPECT_FALSE(readBody(" \r\n\t ").has_value());
    EXPECT_EQ(readBody(" {\"a\":1} trailing <html>")->dump(), "{\"a\":1}");
    EXPECT_EQ(readBody("\"A\"")->get<std::string>(), "A");
    EXPECT_THROW(readBody("<html>"), JsonError);
    EXPECT_THROW(readBody("{\"a\":"), JsonError);
    // Members keep document order.
    EXPECT_EQ(readBody("{\"z\":1,\"a\":2}")->begin().key(), "z");
}

TEST(JsonReading, totalTakesWholeNumbersOnly)
{
    struct Case {
        const char* json;
        std::optional<int32_t> total;  // nullopt: a failure
    };
    const Case cases[] = {
        {"{\"_total\": 250}", 250},     {"{\"_total\": -3}", -3},        {"{\"_total\": 2.5}", 2},
        {"{\"_total\": 3.5}", 4},       {"{\"_total\": -2.5}", -2},      {"{\"_total\": 100.49}", 100},
        {"{\"_total\": \"101\"}", 101}, {"{\"_total\": \"-7\"}", -7},    {"{\"_total\": true}", 1},
        {"{\"_total\": false}", 0},     {"{\"_total\": \"1.5\"}", {}},   {"{\"_total\": \" 5\"}", {}},
        {"{\"_total\": \"\"}", {}},     {"{\"_total\": null}", {}},      {"{\"_total\": [1]}", {}},
        {"{\"_total\": {}}", {}},       {"{\"_Total\": 5}", {}},         {"[{\"_total\": 5}]", {}},
        {"{\"_total\": 2147483647}", 2147483647},                       {"{\"_total\": 2147483648}", {}},
        {"{\"_total\": 1e300}", {}},    {"{\"_total\": 18446744073709551615}", {}},
    };
    for (const auto& c : cases) {
        if (c.total)
            EXPECT_EQ(readTotal(readBody(c.json)), *c.total) << c.json;
        else
            EXPECT_THROW(readTotal(readBody(c.json)), JsonError) << c.json;
    }
    EXPECT_THROW(readTotal(std::nullopt), JsonError);
}

TEST(JsonReading, nameTextOfEachScalar)
{
    struct Case {
        const char* json;
        std::string text;
    };
    const Case cases[] = {
        {"\"Chess\"", "Chess"},        {"\"\\uac8c\\uc784\"", "게임"}, {"\"a\\u0000b\"", "a"},
        {"42", "42"},                  {"-7", "-7"},                   {"true", "True"},
        {"false", "False"},            {"1.5", "1.5"},                 {"42.0", "42.0"},
        {"\" padded \"", " padded "},
    };
    for (const auto& c : cases) EXPECT_EQ(nameText(*readBody(c.json)), c.text) << c.json;
}
