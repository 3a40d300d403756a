#pragma once
// The Telnet protocol layer of the client, without a socket and without a
// clock: received bytes go in, the data for the program and the answers for
// the server come out.
//
// What it promises:
// - Every Telnet command is removed from the data. IAC IAC gives one data byte
//   255; every other two-byte command is dropped; a sub-negotiation (SB ...
//   IAC SE) is answered when it asks for the terminal type (every time it
//   asks) and dropped otherwise.
// - WILL/WONT/DO/DONT are answered from a fixed table (which options are
//   accepted), and only when that answer changes the state of the option, as
//   the option-state rules of RFC 1143 have it. The state is kept for both
//   sides of every option: the server's side (its WILL/WONT, our DO/DONT) and
//   the client's own (its DO/DONT, our WILL/WONT). A request that restates the
//   state, a repeated one included, gets no answer, so requests cannot loop
//   and a flood of them gives no flood of answers. The client never asks for
//   an option itself, so of RFC 1143's states only NO and YES occur (WANTNO
//   and WANTYES wait for the answer to a request of our own).
// - The first request about a side of an option on a connection is always
//   answered, also when it restates the initial NO (WONT, DONT, a refused
//   WILL or DO): before anything is said the state counts as not yet agreed.
// - Commands may be split over any number of reads: the state between reads is
//   kept, and a read never yields half a command as data.
// - A buffered sub-negotiation never holds more than MaxSubnegotiation bytes,
//   so a server that opens one and never ends it cannot make memory grow.
// - ServerSentCommand() tells whether an IAC has arrived since the last
//   Reset(): the client's rule for sending carriage returns depends on it.

#include <QByteArray>
#include <QByteArrayView>

#include <array>

class TTelnetCodec {
public:
    // Telnet command and option codes used by the negotiation table.
    enum : unsigned char {
        IAC = 255,
        DONT = 254,
        DO = 253,
        WONT = 252,
        WILL = 251,
        SB = 250,
        SE = 240,
        OPT_ECHO = 1,
        OPT_TERMINAL_TYPE = 24,
        OPT_END_OF_RECORD = 25,
        TTYPE_IS = 0,
        TTYPE_SEND = 1,
    };

    // The most bytes of one sub-negotiation kept for inspection; the rest of a
    // longer one is skipped (and such a sub-negotiation is never answered).
    static constexpr qsizetype MaxSubnegotiation = 64;

    // What one read turned into: the data with every command removed, and the
    // bytes to send back to the server (empty when nothing is to be answered).
    struct TOutput {
        QByteArray Data;
        QByteArray Reply;
    };

    TTelnetCodec() = default;

    // The terminal type reported to the server; "dumb" when set empty.
    void SetTerminal(const QByteArray& terminal);
    QByteArray Terminal() const;

    // Decodes one read. Never fails: any byte sequence is valid input.
    TOutput Feed(const QByteArray& in);

    // True once an IAC has been received since construction or Reset().
    bool ServerSentCommand() const { return FServerSentCommand; }

    // Forgets everything about the connection (a new one starts), the state
    // of every option included; keeps the terminal type.
    void Reset();

private:
    enum class TState { Data, Iac, Will, Wont, Do, Dont, Sub, SubIac };
    // One side of one option: nothing said about it yet on this connection,
    // or agreed off or on.
    enum class TOptionState : unsigned char { Unsaid, No, Yes };
    using TOptionStates = std::array<TOptionState, 256>;

    void Answer(QByteArray& reply, unsigned char verb, unsigned char option);
    void EndSubnegotiation(QByteArray& reply);

    TState FState = TState::Data;
    bool FServerSentCommand = false;
    QByteArray FSub;          // option byte and parameters of the open sub-negotiation
    bool FSubTooLong = false; // more than MaxSubnegotiation bytes arrived
    QByteArray FTerminal;
    TOptionStates FServerOptions{}; // the server's side: its WILL / WONT
    TOptionStates FClientOptions{}; // the client's side: the server's DO / DONT
};
