// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/OncRpc.h"

#include <algorithm>

namespace kestrane::rpc {

namespace {

constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kMessageAccepted = 0;
constexpr std::uint32_t kMessageDenied = 1;
constexpr std::uint32_t kRpcMismatch = 0;
constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kAuthNone = 0;
// A credential or verifier body longer than this makes the whole call or reply unreadable.
constexpr std::size_t kMaxAuthBytes = 400;
// In a record mark the top bit flags the last fragment and the low 31 bits give that fragment's
// length.
constexpr std::uint32_t kLastFragment = 0x8000'0000u;

// Bytes that bring a length up to a multiple of four: 5 gives 3, 8 gives 0.
std::size_t Padding(std::size_t length) {
    return (4 - length % 4) % 4;
}

// The caller passes at least four characters; the first one is the most significant byte.
std::uint32_t BigEndian(std::string_view four) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(four[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(four[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(four[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(four[3]));
}

void AppendBigEndian(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

}  // namespace

bool XdrReader::Take(std::size_t count, std::string_view& taken) {
    // Written as a subtraction so the check cannot overflow while at_ stays within bytes_. Once
    // ok_ is false, every later read fails, so a caller may test only the last result.
    if (!ok_ || count > bytes_.size() - at_) return ok_ = false;
    taken = bytes_.substr(at_, count);
    at_ += count;
    return true;
}

bool XdrReader::U32(std::uint32_t& value) {
    std::string_view four;
    if (!Take(4, four)) return false;
    value = BigEndian(four);
    return true;
}

bool XdrReader::I32(std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!U32(raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool XdrReader::Bool(bool& value) {
    std::uint32_t raw = 0;
    if (!U32(raw)) return false;
    // XDR booleans are 0 or 1 only; any other value marks the stream bad.
    if (raw > 1) return ok_ = false;
    value = raw == 1;
    return true;
}

bool XdrReader::Opaque(std::string& value, std::size_t maxBytes) {
    std::uint32_t length = 0;
    if (!U32(length)) return false;
    // The length is checked before anything is taken or allocated.
    if (length > maxBytes) return ok_ = false;
    std::string_view data;
    std::string_view padding;
    // The data is followed by padding to four bytes: a length of 5 takes 5 + 3 bytes.
    if (!Take(length, data) || !Take(Padding(length), padding)) return false;
    value.assign(data);
    return true;
}

bool XdrReader::Skip_Opaque(std::size_t maxBytes) {
    std::uint32_t length = 0;
    if (!U32(length)) return false;
    if (length > maxBytes) return ok_ = false;
    std::string_view skipped;
    return Take(length + Padding(length), skipped);
}

void XdrWriter::U32(std::uint32_t value) {
    AppendBigEndian(bytes_, value);
}

void XdrWriter::Opaque(std::string_view value) {
    U32(static_cast<std::uint32_t>(value.size()));
    bytes_.append(value);
    bytes_.append(Padding(value.size()), '\0');
}

// Takes from input only what the current record needs and leaves the rest there. A record mark
// split across calls is gathered in header_. The answer stays Record until Take_Record is called,
// and a refusal is final.
RecordReader::State RecordReader::Feed(std::string_view& input) {
    if (refused_) return State::Refused;
    while (!complete_) {
        if (!inFragment_) {
            const std::size_t need = 4 - header_.size();
            const std::size_t take = std::min(need, input.size());
            header_.append(input.substr(0, take));
            input.remove_prefix(take);
            if (header_.size() < 4) return State::NeedMore;
            const std::uint32_t mark = BigEndian(header_);
            header_.clear();
            lastFragment_ = (mark & kLastFragment) != 0;
            fragmentLeft_ = mark & ~kLastFragment;
            // Refused before a byte of it is held.
            if (fragmentLeft_ > maxBytes_ || record_.size() + fragmentLeft_ > maxBytes_) {
                refused_ = true;
                return State::Refused;
            }
            inFragment_ = true;
        }
        const std::size_t take = std::min(fragmentLeft_, input.size());
        record_.append(input.substr(0, take));
        input.remove_prefix(take);
        fragmentLeft_ -= take;
        if (fragmentLeft_ > 0) return State::NeedMore;
        inFragment_ = false;
        // Without the last-fragment flag, the loop reads the next record mark.
        if (lastFragment_) complete_ = true;
    }
    return State::Record;
}

std::string RecordReader::Take_Record() {
    // Clearing complete_ lets the next Feed start a new record; record_ is cleared because a
    // moved-from string has no guaranteed contents.
    complete_ = false;
    std::string record = std::move(record_);
    record_.clear();
    return record;
}

std::string Frame_Record(std::string_view record) {
    std::string framed;
    framed.reserve(record.size() + 4);
    // Sent as a single last fragment, so the record must fit in 31 bits.
    AppendBigEndian(framed, kLastFragment | static_cast<std::uint32_t>(record.size()));
    framed.append(record);
    return framed;
}

CallHeader Read_Call(XdrReader& reader, Call& call) {
    std::uint32_t type = 0;
    if (!reader.U32(call.xid) || !reader.U32(type)) return CallHeader::Garbage;
    if (type != kCall) return CallHeader::NotACall;
    std::uint32_t rpcVersion = 0;
    if (!reader.U32(rpcVersion)) return CallHeader::Garbage;
    if (rpcVersion != kRpcVersion) return CallHeader::RpcMismatch;
    std::uint32_t flavour = 0;
    // Both authentication flavours are read into one variable and dropped, and each body is
    // skipped. A truncated call is Garbage, a reply is NotACall, and a wrong RPC version is
    // reported before the rest is read.
    if (!reader.U32(call.program) || !reader.U32(call.version) || !reader.U32(call.procedure) ||
        !reader.U32(flavour) || !reader.Skip_Opaque(kMaxAuthBytes) || !reader.U32(flavour) ||
        !reader.Skip_Opaque(kMaxAuthBytes))
        return CallHeader::Garbage;
    return CallHeader::Ok;
}

std::string Accepted_Reply(std::uint32_t xid, Accept state, std::string_view results) {
    XdrWriter out;
    out.U32(xid);
    out.U32(kReply);
    out.U32(kMessageAccepted);
    out.U32(kAuthNone);
    // Verifier of flavour AUTH_NONE with an empty body; the results are appended already encoded.
    out.U32(0);
    out.U32(static_cast<std::uint32_t>(state));
    std::string reply = out.Take();
    reply.append(results);
    return reply;
}

std::string Rpc_Mismatch_Reply(std::uint32_t xid) {
    XdrWriter out;
    out.U32(xid);
    out.U32(kReply);
    out.U32(kMessageDenied);
    out.U32(kRpcMismatch);
    // Lowest and highest supported RPC versions are both 2.
    out.U32(kRpcVersion);
    out.U32(kRpcVersion);
    return out.Take();
}

std::string Call_Header(std::uint32_t xid, std::uint32_t program, std::uint32_t version, std::uint32_t procedure) {
    XdrWriter out;
    out.U32(xid);
    out.U32(kCall);
    out.U32(kRpcVersion);
    out.U32(program);
    out.U32(version);
    out.U32(procedure);
    out.U32(kAuthNone);
    out.U32(0);
    out.U32(kAuthNone);
    out.U32(0);
    return out.Take();
}

bool Read_Success_Reply(XdrReader& reader, std::uint32_t xid) {
    std::uint32_t got = 0, type = 0, status = 0, flavour = 0, state = 0;
    // Each step short-circuits, so any mismatch gives false; on success the reader stands at the
    // start of the results.
    return reader.U32(got) && got == xid && reader.U32(type) && type == kReply && reader.U32(status) &&
           status == kMessageAccepted && reader.U32(flavour) && reader.Skip_Opaque(kMaxAuthBytes) &&
           reader.U32(state) && state == static_cast<std::uint32_t>(Accept::Success);
}

}  // namespace kestrane::rpc
