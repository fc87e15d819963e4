#include "support/AnnouncementDatagram.h"

namespace testsupport {

namespace {

// A case both readers see alike.
AnnouncementDatagram alike(std::string datagram, std::string result) {
    return {std::move(datagram), result, result};
}

const std::string kNul(1, '\0');

}  // namespace

const std::vector<AnnouncementDatagram>& AnnouncementDatagram::all() {
    static const std::vector<AnnouncementDatagram> cases = {
        alike(R"({"ip":"10.0.0.2","port":5000,"product":"Phone"})", "10.0.0.2 5000 Phone"),
        alike(R"({"product":"Björk's Phone","ip":"fe80::1","port":1})", "fe80::1 1 Björk's Phone"),
        alike(R"({"product":"Bj\u00f6rk's Phone","ip":"fe80::1","port":1})",
              "fe80::1 1 Bj\xc3\xb6rk's Phone"),
        // Missing members leave their fields absent; unknown members do not matter.
        alike(R"({"product":"Phone"})", "- - Phone"),
        alike(R"({"ip":"10.0.0.2"})", "10.0.0.2 - -"),
        alike(R"({"port":5000,"os":"Android","version":3})", "- 5000 -"),
        alike("{}", "- - -"),
        alike(R"({"ip":"","port":0,"product":""})", " 0 "),
        // The engine keeps a name as sent; the program drops its control characters and the
        // marks that reorder text ("gnp.exe" would read "exe.png"). Other characters stay.
        {R"({"product":"Pixel \u202Egnp.exe\u001b]0;T\u0007 \ud83c\udfb5"})",
         "- - Pixel \u202Egnp.exe\x1b]0;T\x07 \U0001F3B5", "- - Pixel gnp.exe]0;T \U0001F3B5"},
        {R"({"product":"a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej)"
         R"(\u200Fk\u061Cl\u0000m\u007Fn\u009Bo\tp\nq\rr\u00A0s"})",
         "- - a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk\u061Cl" +
             kNul + "m\x7fn\u009Bo\tp\nq\rr\u00A0s",
         "- - abcdefghijklmnopqr\u00A0s"},
        alike(R"({"ip":"10.0.0.2","port":65535})", "10.0.0.2 65535 -"),
        // After the object anything may follow: a datagram padded with zeros, say.
        alike(R"({"ip":"10.0.0.2","port":5000})" + std::string(8, '\0'), "10.0.0.2 5000 -"),

        // Ports out of range or not whole numbers.
        alike(R"({"ip":"10.0.0.2","port":65536})", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":-1})", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":18446744073709551615})", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":1e300})", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":5000.5})", "dropped"),
        // Members of other types.
        alike(R"({"ip":"10.0.0.2","port":"5000"})", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":true})", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":null})", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":[5000]})", "dropped"),
        alike(R"({"ip":5,"port":5000})", "dropped"),
        alike(R"({"ip":null,"port":5000})", "dropped"),
        alike(R"({"ip":["10.0.0.2"],"port":5000})", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":5000,"product":7})", "dropped"),
        alike(R"({"ip":"10.0.0.2","product":null})", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":5000,"product":{"name":"Phone"}})", "dropped"),
        // Not an object, not JSON, nothing at all, or nested past any announcement.
        alike("[1,2]", "dropped"),
        alike(R"("10.0.0.2:5000")", "dropped"),
        alike("5000", "dropped"),
        alike("null", "dropped"),
        alike("not json", "dropped"),
        alike(R"({"ip":"10.0.0.2","port":5000)", "dropped"),
        alike("", "dropped"),
        alike(std::string(1001, '['), "dropped"),
        alike(std::string(1001, '{'), "dropped"),
        alike(R"({"ip":"10.0.0.2","port":5000,"extra":)" + std::string(100, '[') +
                  std::string(100, ']') + "}",
              "dropped"),
    };
    return cases;
}

}  // namespace testsupport
