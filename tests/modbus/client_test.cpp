/*
 * Runs the Modbus client against a scripted serial line, in both its ASCII and RTU forms. A test
 * queues replies, injects stray bytes or unplugs the line, then makes a call and compares its
 * values or error text, the bytes sent and the log. Failures in a row are counted by the client
 * and lead to reopening the port, so the number and order of calls within a test matter.
 */
#include "modbus/client.h"

#include <future>

#include "modbus/framing.h"
#include "support/manual_clock.h"
#include "support/modbus/scripted_line.h"
#include "support/testing.h"
#include "utils/text.h"

namespace morva::testing {
namespace {

using modbus::Client;
using namespace std::string_literals;

struct ModbusClient : Test {
    struct Case {
        const char* What;
        std::vector<std::string> Reply;
        std::string Outcome;
    };

    // Gives values and errors alike as text, so one expected string covers both. Register 20756 is
    // 0x5114, the address seen in the raw request below.
    static std::string readOne(Client& client, int slave = 1) {
        const auto values = client.ReadHoldingRegisters(slave, 20756, 1);
        return values ? utils::FormatList(*values) : values.error().Text;
    }

    // All the cases go through one client, so whatever a broken reply leaves behind must not spoil
    // the case after it.
    void expectOutcomes(Client& client, const std::vector<Case>& cases) {
        for (const Case& example : cases) {
            line.Reply(example.Reply);
            EXPECT_EQ(readOne(client), example.Outcome) << example.What;
        }
    }

    std::unique_ptr<Client> ascii() { return utils::Must(Client::ConnectASCII(clock, settings)); }
    std::unique_ptr<Client> rtu() { return utils::Must(Client::ConnectRTU(clock, settings, "8N1")); }

    LogCapture log;
    ManualClock time;
    // Wraps `time` for the clients that should not have to be woken. On `time` itself a wait ends
    // only when the test moves the clock. Both must be declared ahead of what uses them, as `line`
    // must be ahead of `settings`.
    NoWaitClock clock{time};
    ScriptedLine line;
    const Client::Line settings{line.Opener(), "/dev/ttySC0", 19200};
};

TEST_F(ModbusClient, RequestsAreFramedAsTheStandardSays) {
    // No reply is queued, and the results do not matter here; just the bytes sent are compared.
    std::ignore = readOne(*ascii());
    std::ignore = rtu()->ReadInputRegisters(45, 0, 1);
    // The ASCII check byte makes the sum zero: 01+03+51+14+00+01 is 6A in hex, and 6A+96 is 100.
    // The RTU frame contains zero bytes, so it needs the s suffix to keep its full length.
    EXPECT_THAT(line.Requests(), ElementsAre(":01035114000196\r\n", "\x2D\x04\x00\x00\x00\x01\x36\x66"s));

    // ASCII waits 3.5 s divided by the baud rate: 3.5/1200 is 2.916666 ms. For RTU, 3.5 characters
    // of 11 bits are 38.5 bits; at 38400 baud that would be about 1 ms, but 2 ms is used, and a
    // rate of 0 counts as 9600, giving 38.5/9600 or 4.010416 ms.
    EXPECT_EQ(modbus::ASCII.InterFrameDelay(1200), 2'916'666ns);
    EXPECT_EQ(modbus::RTU.InterFrameDelay(38400), 2ms);
    EXPECT_EQ(modbus::RTU.InterFrameDelay(0), 4'010'416ns);
}

TEST_F(ModbusClient, OnlyASoundAsciiReplyFromTheSlaveAskedBecomesAReading) {
    // The bytes 01+03+02+00+01 add up to 07, so the check byte is F9. The wrong LRC case changes
    // the value to 2 and keeps F9.
    const std::string good = ":0103020001F9\r\n";
    expectOutcomes(*ascii(),
                   {
                       {"noise before the colon", {"x\0\xff"s + good}, "[1]"},
                       {"split, in lower case", {":01", "0302", "0001f9\r", "\n"}, "[1]"},
                       {"after lines that are no frames", {"\r\n:\n:0\n:01030\n:-1+3\n:zzzz\n", good}, "[1]"},
                       {"after another slave's", {AsciiFrame({3, 3, 2, 0, 7}), good}, "[1]"},
                       {"wrong LRC", {":0103020002F9\r\n"}, "Timeout"},
                       {"cut short", {":0103020001F9"}, "Timeout"},
                       {"refused", {AsciiFrame({1, 0x83, 2})}, "modbus error response: exception code 0x02"},
                       {"refused without a reason", {AsciiFrame({1, 0x83})}, "modbus error response"},
                       {"the late echo of a write", {AsciiFrame({1, 6, 0x50, 1, 0, 0})}, "invalid response type"},
                       {"nothing but the id", {AsciiFrame({1})}, "invalid response length"},
                       {"no byte count", {AsciiFrame({1, 3})}, "invalid response type"},
                       {"fewer bytes than counted", {AsciiFrame({1, 3, 4, 0, 1})}, "invalid response length"},
                   });
    EXPECT_EQ(log.Count("Bad LRC received"), 1);
    EXPECT_EQ(log.Count("Failed to decode received packet"), 3);
}

TEST_F(ModbusClient, OnlyASoundRtuReplyFromTheSlaveAskedBecomesAReading) {
    // The value bytes 02 BC are 700. The flipped bit turns the 02 into 03 under the old CRC.
    // Unlike in ASCII, where another slave's frame is skipped and the wait goes on, here it ends
    // the exchange with an error.
    const std::string good = RtuFrame({1, 3, 2, 2, 0xBC});
    expectOutcomes(*rtu(),
                   {
                       {"split", {good.substr(0, 1), good.substr(1, 3), good.substr(4)}, "[700]"},
                       {"cut short", {good.substr(0, 6)}, "Timeout"},
                       {"a bit flipped", {good.substr(0, 3) + "\x03" + good.substr(4)}, "invalid CRC"},
                       {"another slave's", {RtuFrame({2, 3, 2, 0, 1})}, "modbus/rtu: unexpected slave ID in response"},
                       {"another function's", {RtuFrame({1, 4, 2, 0, 1})}, "invalid response type"},
                       {"no function at all", {"\x01\x07"}, "invalid response type"},
                       {"refused", {RtuFrame({1, 0x83, 2})}, "modbus exception: FC=0x03, code=02"},
                   });
}

TEST_F(ModbusClient, AReplyThatCameTooLateDoesNotAnswerTheNextRequest) {
    const auto client = ascii();
    line.Set(1, 20756, 73);
    // A sound frame from the right slave, told from the real answer only by having arrived before
    // the request was sent.
    line.Inject(AsciiFrame({1, 3, 2, 0, 9}));
    EXPECT_EQ(readOne(*client), "[73]");
    EXPECT_EQ(log.Count(""), 0);
}

TEST_F(ModbusClient, NoiseBetweenExchangesIsLoggedAndAnswersNothing) {
    const auto client = ascii();
    line.Set(1, 20756, 73);
    // Three leftovers in one: a frame whose check byte should be F9, one with a Z among its hex
    // digits, and one that is sound but lacks its line end. The last must not join up with the
    // reply that follows.
    line.Inject("xx:0103020001F8\r\n:01030Z0001F9\r\n:0103020001F9");
    EXPECT_EQ(readOne(*client), "[73]");
    EXPECT_EQ(log.Count("[modbus] Bad LRC received"), 1);
    EXPECT_EQ(log.Count("[modbus] Failed to decode received packet"), 1);

    const auto rtuClient = rtu();
    line.Inject("noise\r\n");
    line.Reply({RtuFrame({1, 3, 2, 0, 5})});
    EXPECT_EQ(readOne(*rtuClient), "[5]");
    EXPECT_EQ(log.Count(""), 2);
}

TEST_F(ModbusClient, AWriteSucceedsOnlyIfTheSlaveConfirmsIt) {
    const auto client = rtu();
    // The slave echoes 8 where 7 was written, so the write must count as failed.
    line.Reply({RtuFrame({1, 6, 0, 5, 0, 8})});
    EXPECT_EQ(Verdict(client->WriteSingleRegister(1, 5, 7)), "wrong slave response after write");
    // Ten coils take two bytes and one is given, so the call is refused before anything is sent;
    // the list of requests below has no frame for it.
    EXPECT_EQ(Verdict(client->WriteMultipleCoils(1, 0, 10, {0xFF})), "invalid arguments");

    line.Reply({RtuFrame({1, 15, 0, 19, 0, 10})});
    // The third byte is beyond the ten coils and is left out of the frame, whose byte count is 2.
    EXPECT_OK(client->WriteMultipleCoils(1, 19, 10, {0xCD, 0x01, 0xEE}));
    line.Reply({RtuFrame({1, 16, 0, 1, 0, 2})});
    EXPECT_OK(client->WriteMultipleRegisters(1, 1, {10, 258}));
    // Slave 0 is the broadcast address, which no slave answers, so the write succeeds without a
    // reply.
    EXPECT_OK(client->WriteSingleCoil(0, 172, true));
    EXPECT_THAT(line.Requests(),
                ElementsAre(_, RtuFrame({1, 15, 0, 19, 0, 10, 2, 0xCD, 1}),
                            RtuFrame({1, 16, 0, 1, 0, 2, 4, 0, 10, 1, 2}), RtuFrame({0, 5, 0, 172, 0xFF, 0})));
}

TEST_F(ModbusClient, TheFormatSetsTheLineOrIsRefused) {
    ASSERT_OK(Client::ConnectRTU(clock, settings, "7e2"));
    const serial::Mode mode = line.Openings().at(0);
    EXPECT_EQ(std::tuple(mode.BaudRate, mode.DataBits, mode.Parity, mode.StopBits),
              std::tuple(19200, 7, serial::Parity::Even, serial::StopBits::Two));

    for (const auto& [format, error] : {std::pair{"8N", "invalid serial format"},
                                        {"9N1", "unsupported data bits in format"},
                                        {"8M1", "unsupported parity in format"},
                                        {"8N3", "unsupported stop bits in format"}}) {
        EXPECT_EQ(Verdict(Client::ConnectRTU(clock, settings, format)),
                  fmt::format("modbus: {} \"{}\"", error, format));
    }
}

TEST_F(ModbusClient, SixFailuresInARowReopenThePortUntilItIsBack) {
    const auto client = ascii();
    line.Set(1, 20756, 73);
    // No registers are set for slave 2, so it stays silent. Five failures are one short of the
    // limit, and the success after them puts the count back to 0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(readOne(*client, 2), "Timeout");
    EXPECT_EQ(readOne(*client), "[73]");
    EXPECT_EQ(client->ErrorCount(), 0);

    line.SetPluggedIn(false);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(readOne(*client), "write: input/output error");
    // The port is closed by now and cannot be opened again, so calls fail without reaching the
    // line, and the failed attempt is logged once rather than for each call.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(readOne(*client), "actor operation timed out");
    EXPECT_EQ(log.Count("[modbus] Failed to reopen port /dev/ttySC0"), 1);

    line.SetPluggedIn(true);
    // Lets the time between attempts to reopen go by.
    time.Advance(1s);
    EXPECT_EQ(readOne(*client), "[73]");
    EXPECT_TRUE(log.Has("[modbus] Reopened port /dev/ttySC0 successfully"));
}

TEST_F(ModbusClient, AStoppedTransmitterFailsTheExchangeAsASilentSlaveDoes) {
    const auto client = ascii();
    line.Set(1, 20756, 73);
    line.SetStopped(true);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(readOne(*client), "Timeout");
    EXPECT_EQ(client->ErrorCount(), 6);
    line.SetStopped(false);
    EXPECT_EQ(readOne(*client), "[73]");
    EXPECT_TRUE(log.Has("[modbus] Too many errors on port /dev/ttySC0, closing and reopening..."));
}

TEST_F(ModbusClient, CloseCutsTheExchangeShortAndRefusesTheNextAtOnce) {
    line.HoldReads();
    for (const auto& [transport, cutShort] : {std::pair{"ASCII", "closed"}, {"RTU", "Timeout"}}) {
        const auto client = std::string_view(transport) == "RTU" ? rtu() : ascii();
        const std::size_t sent = line.Requests().size();
        auto exchange = std::async(std::launch::async, [&] { return readOne(*client); });
        // Close must come while the client is waiting for the reply, so the test waits until the
        // request has gone out.
        EXPECT_TRUE(Eventually([&] { return line.Requests().size() > sent; })) << transport;
        client->Close();
        EXPECT_EQ(exchange.get(), cutShort) << transport;
    }

    // On a clock that nobody moves, a wait would last for ever.
    const auto closed = utils::Must(Client::ConnectRTU(time, settings, "8N1"));
    closed->Close();
    auto call = std::async(std::launch::async, [&] { return readOne(*closed); });
    const bool atOnce = Eventually([&] { return call.wait_for(0s) == std::future_status::ready; });
    // Frees a call that did wait, so that the test fails rather than hangs in get().
    if (!atOnce) time.WakeNextSleeper();
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(call.get(), "actor operation timed out");
    // One request for each transport; the client closed beforehand has sent none.
    EXPECT_THAT(line.Requests(), SizeIs(2));
}

}  // namespace
}  // namespace morva::testing
