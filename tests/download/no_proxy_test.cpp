#include "http_client.h"

#include <gtest/gtest.h>

// The no_proxy list as curl reads it: what a user's existing list means for
// curl must mean the same here.
TEST(NoProxy, decidesWhichHostsGoDirect)
{
    struct Case {
        const char* host;
        const char* noProxy;
        bool direct;
    };
    const Case cases[] = {
        {"api.strevo.tv", "", false},
        {"api.strevo.tv", "*", true},
        {"10.1.2.3", " * ", true},
        {"api.strevo.tv", "*.strevo.tv", false},  // no patterns: "*" only stands alone
        {"api.strevo.tv", "api.strevo.tv", true},
        {"api.strevo.tv", "strevo.tv", true},
        {"api.strevo.tv", ".strevo.tv", true},
        {"strevo.tv", ".strevo.tv", true},  // the leading dot is optional
        {"notstrevo.tv", "strevo.tv", false},
        {"api.strevo.tv", "pi.strevo.tv", false},
        {"strevo.tv", "api.strevo.tv", false},
        {"api.strevo.tv", "API.Strevo.TV", true},
        {"api.strevo.tv.", "strevo.tv", true},
        {"api.strevo.tv", "strevo.tv.", true},
        {"api.strevo.tv", "example.com , strevo.tv ,", true},
        {"api.strevo.tv", ",,example.com,\tapi.strevo.tv\t", true},
        {"api.strevo.tv", "example.com,strevo", false},
        {"api.strevo.tv", "example.com strevo.tv", true},
        {"localhost", "127.0.0.1", false},  // names are not looked up
        {"127.0.0.1", "localhost", false},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.4", false},
        {"10.1.2.3", "2.3", false},  // an address is not matched as a name
        {"10.1.2.3", "10.0.0.0/8", true},
        {"11.1.2.3", "10.0.0.0/8", false},
        {"192.168.5.1", "192.168.4.0/23", true},
        {"192.168.6.1", "192.168.4.0/23", false},
        {"10.1.2.3", "0.0.0.0/0", true},
        {"10.1.2.3", "10.0.0.0/33", false},
        {"10.1.2.3", "10.0.0.0/x", false},
        {"10.1.2.3", "::/0", false},  // another family
        {"::1", "::1", true},
        {"[::1]", "::1", true},
        {"2001:db8::5", "2001:db8::/32", true},
        {"2001:db9::5", "2001:db8::/32", false},
        {"2001:db8:7fff::1", "2001:db8::/33", true},
        {"2001:db8:8000::1", "2001:db8::/33", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(download::bypassesProxy(c.host, c.noProxy), c.direct) << c.host << " / \"" << c.noProxy << '"';
}
