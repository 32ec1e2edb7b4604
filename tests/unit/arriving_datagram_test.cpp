// Which arriving datagrams end the wait, and what each of those says: the
// rule both platforms' exchanges share.
#include "snmp/arriving_datagram.h"
#include "support/ber_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zephran {
namespace {

using zephran_test::Octets;
using zephran_test::SysDescrAnswer;

// The length stands beside the octets, with no terminator. These six octets are also what
// SysDescrAnswer writes when no community is named, so the answers called good decode under it.
const SnmpCommunity kTavern{{'t', 'a', 'v', 'e', 'r', 'n'}, 6};

// Sets only the first and last octets and leaves the middle two at the type's defaults. Callers
// pass the plain port number; it is stored in network order, as socket addresses hold it.
DeviceSocketAddress Ipv4(std::uint8_t last, std::uint16_t port = 161) {
    DeviceSocketAddress a;
    a.family = DeviceFamily::kIpv4;
    a.octets[0] = 127;
    a.octets[3] = last;
    a.port = NetworkOrder16(port);
    return a;
}

const DeviceSocketAddress kDeviceAddress = Ipv4(5);

// The first three give Take a source address to pass on; kUnknown makes it pass a null one.
enum class Sender { kDevice, kDeviceOtherPort, kStranger, kUnknown };

// octets.size() and size agree when the socket could keep the datagram whole. They part when it
// was cut: 65000 octets sent leave kMaxResponseLength in octets.
struct Arrival {
    const char* what;
    Sender sender;
    Octets octets;    // what the socket kept, at most kMaxResponseLength
    std::size_t size; // the datagram's real size
};

// A datagram of `size` octets that starts like a good answer; the socket
// keeps only the first kMaxResponseLength of them.
Arrival Oversize(const char* what, Sender sender, std::size_t size) {
    // The text alone has `size` octets, so the message around it is longer still. For the sizes
    // used here the resize below therefore cuts and does not pad.
    Octets kept = SysDescrAnswer(std::string(size, 'x')).Build();
    kept.resize(kMaxResponseLength);
    return {what, sender, kept, size};
}

bool Take(const Arrival& a, SnmpResponse& response, QueryReason& reason, ReceivedAnswer* received) {
    // Both addresses are declared outside the switch because source may point at one of them when
    // the call is made.
    const DeviceSocketAddress other_port = Ipv4(5, 40000);
    const DeviceSocketAddress stranger = Ipv4(6);
    const DeviceSocketAddress* source = nullptr;
    switch (a.sender) {
    case Sender::kDevice:
        source = &kDeviceAddress;
        break;
    case Sender::kDeviceOtherPort:
        source = &other_port;
        break;
    case Sender::kStranger:
        source = &stranger;
        break;
    case Sender::kUnknown:
        break;
    }
    // The size passed is the real one, not a.octets.size(). For an oversize arrival it exceeds
    // what the pointer covers, so the length has to be judged before reading past the kept octets.
    return TakeDeviceAnswer(kDeviceAddress, ArrivingDatagram{a.octets.data(), a.size, source},
                            kTavern, response, reason, received);
}

TEST(TakeDeviceAnswer, DatagramsFromAnyoneButTheDeviceAreNoAnswerWhateverTheyHold) {
    const Octets good = SysDescrAnswer("Printer").Build();
    const Arrival cases[] = {
        {"a stranger's good answer", Sender::kStranger, good, good.size()},
        {"a stranger's empty datagram", Sender::kStranger, {}, 0},
        Oversize("a stranger's oversize datagram", Sender::kStranger, kMaxResponseLength + 1),
        Oversize("a stranger's far too long datagram", Sender::kStranger, 65000),
        {"a good answer from a sender that cannot be read", Sender::kUnknown, good, good.size()},
    };
    for (const Arrival& a : cases) {
        SCOPED_TRACE(a.what);
        SnmpResponse response;
        SetFailureForm(response);
        response.oid_length = 77; // a mark: nothing may be written
        // Code and detail are marks as well: a datagram that is no answer must leave the caller's
        // earlier reason standing.
        QueryReason reason{ZEPHRAN_QUERY_SEND, 9};
        ReceivedAnswer received;
        EXPECT_FALSE(Take(a, response, reason, &received));
        EXPECT_EQ(response.oid_length, 77);
        EXPECT_EQ(reason.code, ZEPHRAN_QUERY_SEND);
        EXPECT_EQ(reason.detail, 9);
        EXPECT_EQ(received.count, 0u);
    }
}

TEST(TakeDeviceAnswer, TheDevicesDatagramEndsTheWaitWithWhatItSays) {
    const Octets good = SysDescrAnswer("Printer").Build();
    // Differs from kTavern only in the case of its first letter, so the communities must be
    // compared octet for octet.
    Octets other_community = SysDescrAnswer("Printer", "Tavern").Build();
    const struct {
        Arrival arrival;
        QueryReason reason;
        // How many octets must be in received afterwards: the whole datagram, or its first
        // kMaxResponseLength octets when it was too long.
        std::size_t kept;
    } cases[] = {
        {{"a good answer", Sender::kDevice, good, good.size()}, {}, good.size()},
        {{"a good answer from another port", Sender::kDeviceOtherPort, good, good.size()},
         {},
         good.size()},
        {{"an empty datagram", Sender::kDevice, {}, 0},
         {ZEPHRAN_QUERY_MALFORMED, ZEPHRAN_FIELD_MESSAGE},
         0},
        {Oversize("one octet too long", Sender::kDevice, kMaxResponseLength + 1),
         {ZEPHRAN_QUERY_ANSWER_TOO_LONG, 0},
         kMaxResponseLength},
        {Oversize("far too long", Sender::kDevice, 65000),
         {ZEPHRAN_QUERY_ANSWER_TOO_LONG, 0},
         kMaxResponseLength},
        {{"another community", Sender::kDevice, other_community, other_community.size()},
         {ZEPHRAN_QUERY_COMMUNITY, 0},
         other_community.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arrival.what);
        SnmpResponse response;
        // Starts from a reason that no case expects, so the checks below show that both fields are
        // overwritten, on success too.
        QueryReason reason{ZEPHRAN_QUERY_SEND, 9};
        ReceivedAnswer received;
        ASSERT_TRUE(Take(c.arrival, response, reason, &received));
        EXPECT_EQ(reason.code, c.reason.code);
        EXPECT_EQ(reason.detail, c.reason.detail);
        EXPECT_EQ(response.status, c.reason.code == ZEPHRAN_QUERY_OK ? 0 : -1);
        // Stops here on a wrong count, because the comparison below reads that many octets.
        // Refused answers are kept as well, so a trace can show them.
        ASSERT_EQ(received.count, c.kept);
        EXPECT_EQ(Octets(received.octets, received.octets + received.count),
                  Octets(c.arrival.octets.begin(), c.arrival.octets.begin() + c.kept));
    }
}

TEST(TakeDeviceAnswer, GoodAnswerIsDecodedWithOrWithoutAPlaceToKeepIt) {
    const Octets good = SysDescrAnswer("Printer").Build();
    const Arrival a{"good", Sender::kDevice, good, good.size()};
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        SnmpResponse response;
        QueryReason reason;
        ReceivedAnswer received;
        // A null place to keep the octets is allowed and must change nothing about the decoding.
        ASSERT_TRUE(Take(a, response, reason, keep ? &received : nullptr));
        ASSERT_EQ(response.status, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.value),
                              static_cast<std::size_t>(response.value_length)),
                  "Printer");
        EXPECT_EQ(received.count, keep ? good.size() : 0u);
    }
}

// The exchanges read straight into the place the trace keeps: no copy over
// itself.
TEST(TakeDeviceAnswer, AnswerReadIntoItsKeepingPlaceStaysWhole) {
    const Octets good = SysDescrAnswer("Printer").Build();
    ReceivedAnswer received;
    // Puts the datagram where a receive call would have left it, so source and destination are the
    // same memory in the call below.
    std::memcpy(received.octets, good.data(), good.size());
    SnmpResponse response;
    QueryReason reason;
    // A plain memcpy of the octets onto themselves would be undefined behaviour, so the call has
    // to notice that they are already in place and still set the count.
    ASSERT_TRUE(TakeDeviceAnswer(kDeviceAddress,
                                 ArrivingDatagram{received.octets, good.size(), &kDeviceAddress},
                                 kTavern, response, reason, &received));
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(Octets(received.octets, received.octets + received.count), good);
}

} // namespace
} // namespace zephran
