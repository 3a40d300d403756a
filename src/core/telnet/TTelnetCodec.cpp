#include "telnet/TTelnetCodec.h"

#include <cstring>

namespace {

const char kDefaultTerminal[] = "dumb";

} // namespace

void TTelnetCodec::SetTerminal(const QByteArray& terminal)
{
    FTerminal = terminal;
}

QByteArray TTelnetCodec::Terminal() const
{
    return FTerminal.isEmpty() ? QByteArray(kDefaultTerminal) : FTerminal;
}

void TTelnetCodec::Reset()
{
    FState = TState::Data;
    FServerSentCommand = false;
    FSub.clear();
    FSubTooLong = false;
    FServerOptions.fill(TOptionState::Unsaid);
    FClientOptions.fill(TOptionState::Unsaid);
}

void TTelnetCodec::Answer(QByteArray& reply, unsigned char verb, unsigned char option)
{
    unsigned char answer = 0;
    switch (verb) {
    case WILL:
        answer = (option == OPT_ECHO || option == OPT_END_OF_RECORD) ? DO : DONT;
        break;
    case DO:
        answer = (option == OPT_TERMINAL_TYPE || option == OPT_ECHO) ? WILL : WONT;
        break;
    case WONT:
        answer = DONT;
        break;
    case DONT:
        answer = WONT;
        break;
    default:
        return;
    }
    // The answer says what the state of that side becomes. A request that
    // leaves it as it is was answered before (or asked nothing): answering
    // it again is what makes two parties loop, or a flood grow.
    TOptionState& state =
        (verb == WILL || verb == WONT) ? FServerOptions[option] : FClientOptions[option];
    const TOptionState next =
        (answer == DO || answer == WILL) ? TOptionState::Yes : TOptionState::No;
    if (state == next)
        return;
    state = next;
    const char bytes[3] = {static_cast<char>(IAC), static_cast<char>(answer),
                           static_cast<char>(option)};
    reply.append(bytes, 3);
}

void TTelnetCodec::EndSubnegotiation(QByteArray& reply)
{
    const bool askedForTerminal = !FSubTooLong && FSub.size() == 2 &&
                                  static_cast<unsigned char>(FSub.at(0)) == OPT_TERMINAL_TYPE &&
                                  static_cast<unsigned char>(FSub.at(1)) == TTYPE_SEND;
    if (askedForTerminal) {
        reply.append(static_cast<char>(IAC));
        reply.append(static_cast<char>(SB));
        reply.append(static_cast<char>(OPT_TERMINAL_TYPE));
        reply.append(static_cast<char>(TTYPE_IS));
        // A 255 inside the parameters must be doubled to stay data.
        for (char c : Terminal()) {
            reply.append(c);
            if (static_cast<unsigned char>(c) == IAC)
                reply.append(c);
        }
        reply.append(static_cast<char>(IAC));
        reply.append(static_cast<char>(SE));
    }
    FSub.clear();
    FSubTooLong = false;
}

TTelnetCodec::TOutput TTelnetCodec::Feed(const QByteArray& in)
{
    TOutput out;
    const char* p = in.constData();
    const qsizetype n = in.size();

    // Plain text with no command pending: hand the same bytes on unchanged.
    if (FState == TState::Data && std::memchr(p, IAC, static_cast<size_t>(n)) == nullptr) {
        out.Data = in;
        return out;
    }

    out.Data.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(p[i]);
        switch (FState) {
        case TState::Data: {
            // Copy the run of plain bytes up to the next IAC in one go.
            const void* hit = std::memchr(p + i, IAC, static_cast<size_t>(n - i));
            const qsizetype stop = hit ? static_cast<const char*>(hit) - p : n;
            out.Data.append(p + i, stop - i);
            i = stop;
            if (i < n) {
                FServerSentCommand = true;
                FState = TState::Iac;
                ++i;
            }
            continue;
        }
        case TState::Iac:
            if (b == IAC) {
                out.Data.append(static_cast<char>(IAC));
                FState = TState::Data;
            } else if (b == WILL) {
                FState = TState::Will;
            } else if (b == WONT) {
                FState = TState::Wont;
            } else if (b == DO) {
                FState = TState::Do;
            } else if (b == DONT) {
                FState = TState::Dont;
            } else if (b == SB) {
                FSub.clear();
                FSubTooLong = false;
                FState = TState::Sub;
            } else {
                FState = TState::Data; // any other two-byte command is dropped
            }
            break;
        case TState::Will:
            Answer(out.Reply, WILL, b);
            FState = TState::Data;
            break;
        case TState::Wont:
            Answer(out.Reply, WONT, b);
            FState = TState::Data;
            break;
        case TState::Do:
            Answer(out.Reply, DO, b);
            FState = TState::Data;
            break;
        case TState::Dont:
            Answer(out.Reply, DONT, b);
            FState = TState::Data;
            break;
        case TState::Sub:
            if (b == IAC) {
                FState = TState::SubIac;
            } else if (FSub.size() < MaxSubnegotiation) {
                FSub.append(static_cast<char>(b));
            } else {
                FSubTooLong = true;
            }
            break;
        case TState::SubIac:
            if (b == SE) {
                EndSubnegotiation(out.Reply);
                FState = TState::Data;
            } else if (b == IAC) {
                // A doubled IAC is a parameter byte 255.
                if (FSub.size() < MaxSubnegotiation)
                    FSub.append(static_cast<char>(IAC));
                else
                    FSubTooLong = true;
                FState = TState::Sub;
            } else {
                // A command inside a sub-negotiation means the server never
                // ended it: give it up unanswered and take the command as such.
                FSub.clear();
                FSubTooLong = false;
                FState = TState::Iac;
                continue; // read the same byte again in the Iac state
            }
            break;
        }
        ++i;
    }
    return out;
}
