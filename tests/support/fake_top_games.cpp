/*
 * Answers a client's paged list requests from a local TLS server with replies the test has
 * prepared. The server hands a raw request to reply(), which reads the offset out of it, waits if
 * that offset is held, and then asks the stored function for the answer. One mutex guards the hold
 * state that the test and the request handling share.
 */
#include "fake_top_games.h"

#include <regex>

namespace testsupport {

namespace {

int offsetOf(const std::string& request)
{
    // The space after the digits is part of the match: "offset=100 " gives 100, while
    // "offset=100&" gives -1.
    static const std::regex re("offset=(-?[0-9]+) ");
    std::smatch m;
    return std::regex_search(request, m, re) ? std::stoi(m[1]) : -1;
}

}  // namespace

FakeTopGames::FakeTopGames(Pages pages, bool otherHost, const std::string& certFolder, CertKeys keys)
    : FakeTopGames(
          [pages = std::move(pages)](int offset) {
              auto it = pages.find(offset);
              return it != pages.end() ? it->second : Reply{TlsServer::answer(404, "{}")};
          },
          otherHost, certFolder, keys)
{
}

// folder_ is declared before certs_, so it can be filled while certs_ is being built; server_
// comes last because its handler uses the other members.
FakeTopGames::FakeTopGames(Answer answer, bool otherHost, const std::string& certFolder, CertKeys keys)
    : certs_(certFolder.empty() ? folder_.emplace().path().string() : certFolder, keys),
      answer_(std::move(answer)),
      server_(otherHost ? certs_.otherCert : certs_.serverCert, otherHost ? certs_.otherKey : certs_.serverKey,
              [this](const std::string& request) { return reply(request); })
{
}

FakeTopGames::~FakeTopGames() { release(); }

void FakeTopGames::hold(int offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = offset;
}

void FakeTopGames::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing sets this back, so an offset held after a release is still noted in asked_ but no
    // longer waits.
    open_ = true;
    released_.notify_all();
}

bool FakeTopGames::holding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

std::vector<int> FakeTopGames::offsets() const
{
    std::vector<int> out;
    for (const auto& r : requests()) out.push_back(offsetOf(r));
    return out;
}

download::ApiSettings FakeTopGames::apiSettings(const std::string& clientId) const
{
    download::ApiSettings s;
    s.http.host = "localhost";
    s.http.port = port();
    s.http.caFile = caFile();
    s.clientId = clientId;
    return s;
}

store::Figures FakeTopGames::figures(int index)
{
    // Place 120 gives 121, 1000000 - 11640 = 988360 and 1 + 20 = 21.
    return {index + 1, 1000000 - int64_t{index} * 97, 1 + index % 50};
}

FakeTopGames::Reply FakeTopGames::json(const std::string& body) { return {TlsServer::answer(200, body)}; }

std::string FakeTopGames::page(int total, const std::vector<std::string>& names, int offset)
{
    std::string items;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto f = figures(offset + static_cast<int>(i));
        items += std::string(items.empty() ? "" : ",") + "{\"viewers\":" + std::to_string(f.viewers) +
                 ",\"channels\":" + std::to_string(f.channels) + ",\"game\":{\"name\":\"" + names[i] + "\"}}";
    }
    return "{\"_total\":" + std::to_string(total) + ",\"top\":[" + items + "]}";
}

FakeTopGames::Pages FakeTopGames::list(int total, const std::function<std::string(int)>& name)
{
    Pages pages;
    // A total of 250 gives pages at 0, 100 and 200 with 100, 100 and 50 names; a total of 0 gives
    // no page, so even offset 0 is answered 404.
    for (int offset = 0; offset < total; offset += 100) {
        std::vector<std::string> names;
        for (int i = offset; i < total && i < offset + 100; ++i) names.push_back(name(i));
        pages[offset] = json(page(total, names, offset));
    }
    return pages;
}

FakeTopGames::Reply FakeTopGames::reply(const std::string& request)
{
    const int offset = offsetOf(request);
    {
        // The wait lets go of the mutex, so holding() and release() can run meanwhile. The block
        // ends before answer_ is called, which therefore runs unlocked.
        std::unique_lock<std::mutex> lock(mutex_);
        if (held_ == offset) {
            asked_ = true;
            released_.wait(lock, [this] { return open_; });
        }
    }
    return answer_(offset);
}

}  // namespace testsupport
