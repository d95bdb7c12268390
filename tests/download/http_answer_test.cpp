#include "http_client.h"

#include <gtest/gtest.h>

using download::HttpAnswer;
using download::parseHttpAnswer;

TEST(HttpAnswer, readsTheAnswerAsTheDownloadExpects)
{
    using O = HttpAnswer::Outcome;
    struct Case {
        const char* what;
        std::string raw;
        bool closed;
        O outcome;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"length-delimited", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}extra", true, O::Answered, 200, "{}"},
        {"close-delimited", "HTTP/1.0 200 OK\r\n\r\n{\"a\":1}", true, O::Answered, 200, "{\"a\":1}"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3;x=y\r\n{\"a\r\n3\r\n\":1\r\n1\r\n}\r\n0\r\nT: v\r\n\r\n",
         true, O::Answered, 200, "{\"a\":1}"},
        {"header names in any case", "HTTP/1.1 200 OK\r\ncontent-length: 1\r\n\r\n7tail", true, O::Answered, 200, "7"},
        {"interim 100 skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Made\r\nContent-Length: 1\r\n\r\nx", true,
         O::Answered, 201, "x"},
        {"empty lines before the status line", "\r\n\nhttp/1.0 200 OK\n\nbody", true, O::Answered, 200, "body"},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nignored", true, O::Answered, 204, ""},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", true, O::Answered, 304, ""},
        {"3xx is an answer", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 6\r\n\r\n<html>", true,
         O::Answered, 301, "<html>"},
        {"400 or more is refused", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", true, O::Refused, 404, "no"},
        {"status word not a number", "HTTP/1.1 2x0 Odd\r\n\r\n{}", true, O::Answered, 0, "{}"},
        {"no status line: all is body", "{\"_total\": 1}\r\nmore", true, O::Answered, 0, "{\"_total\": 1}\r\nmore"},
        {"no status line, no line break", "{\"a\":1}", true, O::Answered, 0, "{\"a\":1}"},
        {"closed before the status line", "", true, O::NoAnswer, 0, ""},
        {"closed before the status line ends", "HTTP/1.1 200", true, O::NoAnswer, 0, ""},
        {"closed inside the header", "HTTP/1.1 200 OK\r\nContent-Len", true, O::NoAnswer, 0, ""},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}", true, O::NoAnswer, 0, ""},
        {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true, O::NoAnswer, 0, ""},
        {"stalled before the body's end", "HTTP/1.1 200 OK\r\n\r\n{\"a\":", false, O::NoAnswer, 0, ""},
        {"refusal not read whole", "HTTP/1.1 500 Oops\r\nContent-Length: 9\r\n\r\nab", false, O::NoAnswer, 0, ""},
    };
    for (const auto& c : cases) {
        const HttpAnswer a = parseHttpAnswer(c.raw, c.closed);
        EXPECT_EQ(a.outcome, c.outcome) << c.what;
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.body, c.body) << c.what;
    }
}
