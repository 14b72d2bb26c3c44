// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ONC RPC over TCP, as far as a small server and a client of the system's rpcbind need
// it: XDR reading and writing of the few types they use, the record marking that cuts a
// byte stream into records, the header of a call and the replies. Plain functions and
// small classes over bytes; no socket.
//
// Hostile input is the normal case here: every read is checked against the bytes that
// are there, a declared length is compared with what is left before anything is taken,
// and a fragment larger than the limit ends the stream instead of being buffered.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::rpc {

// Reads XDR items from a record; after the first failure every read fails.
class XdrReader {
public:
    explicit XdrReader(std::string_view bytes) : bytes_(bytes) {}

    bool U32(std::uint32_t& value);
    bool I32(std::int32_t& value);
    bool Bool(bool& value);
    // Variable-length opaque data or a string of at most `maxBytes`, padded to four.
    bool Opaque(std::string& value, std::size_t maxBytes);
    // Skips variable-length opaque data of at most `maxBytes`.
    bool Skip_Opaque(std::size_t maxBytes);

    bool Ok() const { return ok_; }
    std::size_t Remaining() const { return ok_ ? bytes_.size() - at_ : 0; }

private:
    bool Take(std::size_t count, std::string_view& taken);

    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

class XdrWriter {
public:
    void U32(std::uint32_t value);
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void Bool(bool value) { U32(value ? 1 : 0); }
    void Opaque(std::string_view value);
    const std::string& Bytes() const { return bytes_; }
    std::string Take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Cuts a TCP byte stream into records: each fragment starts with four bytes, the top
// bit marking the record's last fragment and the rest its length. A fragment over the
// limit, or a record that would grow over it, is an error and the stream must end.
class RecordReader {
public:
    static constexpr std::size_t kMaxFragmentBytes = 64 * 1024;

    enum class State { NeedMore, Record, Refused };

    explicit RecordReader(std::size_t maxBytes = kMaxFragmentBytes) : maxBytes_(maxBytes) {}

    // Takes bytes from the front of `input` (as many as it uses) and says whether a
    // whole record is ready; then Take_Record hands it over.
    State Feed(std::string_view& input);
    std::string Take_Record();
    // Bytes held: the record so far (at most the limit) and a partial header.
    std::size_t Held_Bytes() const { return record_.size() + header_.size(); }

private:
    std::size_t maxBytes_;
    std::string header_;
    std::string record_;
    std::size_t fragmentLeft_ = 0;
    bool inFragment_ = false;
    bool lastFragment_ = false;
    bool complete_ = false;
    bool refused_ = false;
};

// One record in one fragment, ready to send.
std::string Frame_Record(std::string_view record);

// The header of a call, up to its arguments.
struct Call {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
};

enum class CallHeader {
    Ok,
    NotACall,      // a reply or an unknown message type: dropped
    RpcMismatch,   // RPC version other than 2: denied
    Garbage,       // cut short or malformed
};

// Reads a call's header, credentials and verifier (each at most 400 bytes, any flavour:
// nothing here is authenticated); the reader is left at the arguments.
CallHeader Read_Call(XdrReader& reader, Call& call);

// The accept states of a reply.
enum class Accept : std::uint32_t {
    Success = 0,
    ProgramUnavailable = 1,
    ProgramMismatch = 2,  // followed by the lowest and highest version
    ProcedureUnavailable = 3,
    GarbageArguments = 4,
    SystemError = 5,
};

// An accepted reply with a null verifier, and `results` after it.
std::string Accepted_Reply(std::uint32_t xid, Accept state, std::string_view results = {});
// A reply denied for an RPC version mismatch (versions 2 to 2).
std::string Rpc_Mismatch_Reply(std::uint32_t xid);

// A call with null credentials, ready for its arguments.
std::string Call_Header(std::uint32_t xid, std::uint32_t program, std::uint32_t version, std::uint32_t procedure);

// Reads an accepted successful reply to `xid` up to its results; false for anything else.
bool Read_Success_Reply(XdrReader& reader, std::uint32_t xid);

}  // namespace kestrane::rpc
