// The MongoDB client against a wire-protocol peer in Python
// (mongodb_peer.py, pymongo's bson module: Debian packages no MongoDB
// server) on 127.0.0.1, and the BSON writers against bson.encode.  One peer
// per case; the client is served by its main-loop row in a bounded loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "billing/mongodb_cdr.h"
#include "core/bson_writer.h"
#include "core/encoding.h"
#include "core/json.h"
#include "core/log.h"
#include "interfaces/installs.h"
#include "interfaces/management/mongodb_client.h"
#include "interfaces/management/mongodb_message.h"
#include "interfaces/object_id.h"
#include "system/installs.h"
#include "tests/crypto/peer_util.h"
#include "tests/hand_clock.h"
#include "tests/interfaces/serve_row.h"
#include "tests/log_capture.h"
#include "tests/net/peer_wait.h"
#include "tests/peer_process.h"
#include "tests/run_command.h"
#include "tests/test_sources.h"

namespace {

// The BSON writers' bytes for the cases of bson_cases.py.
std::map<std::string, str> written_cases() {
    std::map<std::string, str> out;
    // The buffer e is emptied at the head of each case, and the comma operators run from left to
    // right, so the reset comes before the appends and the wrapping last.
    str e;
    out["empty"] = bson_document(str());
    e = str(), bson_append_string(e, "a", str("xy")), out["string"] = bson_document(e);
    // A BSON array is a document whose keys are the positions as text, hence "0" and "1".
    str items;
    bson_append_string(items, "0", str("x"));
    bson_append_string(items, "1", str("y"));
    e = str(), bson_append_array(e, "l", bson_document(items)), out["array"] = bson_document(e);
    str inner;
    bson_append_int32(inner, "n", 5);
    e = str(), bson_append_document(e, "d", bson_document(inner)), out["document"] = bson_document(e);
    e = str(), bson_append_double(e, "v", 2.5), out["double"] = bson_document(e);
    e = str(), bson_append_double(e, "v", -0.125), out["negative_double"] = bson_document(e);
    e = str(), bson_append_bool(e, "t", true), bson_append_bool(e, "f", false), out["bool"] = bson_document(e);
    e = str(), bson_append_int32(e, "i", -7), out["int32"] = bson_document(e);
    // 2 to the power of 40 does not fit into 32 bits, so a writer that cut the value to an int32
    // would show here.
    e = str(), bson_append_int64(e, "i", int64_t{1} << 40), out["int64"] = bson_document(e);
    e = str(), bson_append_datetime(e, "t", 1797534000123), out["datetime"] = bson_document(e);
    str id;
    // The bytes 01 to 0c are all different, so a swapped or lost byte changes the result.
    for (int i = 1; i <= 12; ++i) id.append(static_cast<char>(i));
    e = str(), bson_append_object_id(e, "_id", id), out["object_id"] = bson_document(e);
    return out;
}

TEST(bson_writers, equal_the_bytes_of_pymongo) {
    // The script prints a line for each case: its name, a blank and the document in hexadecimal
    // digits.
    std::string listing = run_command(std::string(debian_python3) + " " + test_source_file("interfaces/bson_cases.py"));
    std::map<std::string, str> ours = written_cases();
    size_t lines = 0;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        // A last line without a newline still counts. The position then moves past the end and the
        // loop stops.
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        at = end + 1;
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        std::string name = line.substr(0, blank);
        ++lines;
        // The name is checked before ours[name] is read, because operator[] would add an empty
        // entry for an unknown name and so change the size compared below.
        ASSERT_TRUE(ours.count(name)) << name;
        EXPECT_EQ(to_std(hex_encode(ours[name], false)), line.substr(blank + 1)) << name;
    }
    // The loop checks the cases that Python lists. The count catches those written here but absent
    // from the listing.
    EXPECT_EQ(lines, ours.size()) << listing;
    // The two fixed forms of the writers' description.
    EXPECT_EQ(to_std(hex_encode(ours["empty"], false)), "0500000000");
    // An element by itself: type 02, the name "a" with its zero byte, the length 3 in
    // little-endian order (two letters and the closing zero), then 78 79 00. The document length
    // and the final zero are added by bson_document().
    str s;
    bson_append_string(s, "a", str("xy"));
    EXPECT_EQ(to_std(hex_encode(s, false)), "02610003000000787900");
    // An id shorter than twelve bytes is filled with zeros: type 07, the name "o", 61 62 and ten
    // zero bytes. Without the filling the reader would take following bytes for the id.
    str short_id;
    bson_append_object_id(short_id, "o", str("ab"));
    EXPECT_EQ(to_std(hex_encode(short_id, false)), "076f00616200000000000000000000");
}

TEST(bson_writers, object_ids_of_one_second_count_up) {
    // The clock stands still under the test's hand, so both ids carry the same second in their
    // first four bytes.
    use_hand_clock();
    str a = new_object_id(), b = new_object_id();
    ASSERT_EQ(a.length(), 12);
    EXPECT_EQ(a.left(4), b.left(4));
    // The last three bytes are a counter that may start anywhere. The mask covers the wrap, where
    // ffffff is followed by 000000.
    EXPECT_EQ(bytes_to_uint(b.mid(9)), (bytes_to_uint(a.mid(9)) + 1) & 0xffffff);
}

// A case starts a peer with a list of actions, one for each request in order, and the list goes on
// across reconnects. The peer stores request n as n.json in the case's directory, which is how a
// test sees what was sent. The clients live in a map outside the fixture, so it is cleared before
// and after a case to keep queues and counters from leaking into the next.
class mongodb_interop : public ::testing::Test {
protected:
    void SetUp() override {
        install_system();
        install_interfaces();
        mongodb_clients().clear();
    }
    void TearDown() override { mongodb_clients().clear(); }

    // Starts the peer with its actions in `dir`; the port.
    static int start_peer(peer_process& peer, const std::string& dir, const std::vector<std::string>& actions) {
        // Files of an earlier run must go first: an old port file or 1.json would end a wait
        // before the new peer has done anything.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        std::vector<std::string> argv = {debian_python3, test_source_file("interfaces/mongodb_peer.py"), dir + "/port",
                                         dir};
        argv.insert(argv.end(), actions.begin(), actions.end());
        EXPECT_TRUE(peer.start(argv, dir + "/peer.out"));
        std::string port = wait_for_file(dir + "/port", peer);
        // These checks cannot be fatal in a function that returns a value. An empty port text
        // becomes 0 instead, and the callers assert that the port is greater than 0.
        EXPECT_FALSE(port.empty()) << read_file(dir + "/peer.out");
        return atoi(port.c_str());
    }
    // Serves the clients as the main loop does until `done` holds (10 s at most).
    static bool drive(const std::function<bool()>& done, uint64_t limit_ms = 10000) {
        return serve_row_until(mongodb_poll_row(), done, limit_ms);
    }
    // The number counts requests from 1 over the peer's whole life, not per connection.
    static json_value received(const std::string& dir, int n) {
        return json_value(to_str(read_file(dir + "/" + std::to_string(n) + ".json")));
    }
    static bool has(const std::string& dir, int n) {
        return std::filesystem::exists(dir + "/" + std::to_string(n) + ".json");
    }
    static str record(int n) {
        str e;
        bson_append_string(e, "callid", str("call-%d", format_arg_int(n)));
        bson_append_int32(e, "n", n);
        return bson_document(e);
    }
    // Builds {insert: "cdr", documents: [document]}. It names no database, because the client
    // takes that from the part before the dot in "pbx.$cmd".
    static str insert_command(const str& document) {
        str documents;
        bson_append_document(documents, "0", document);
        str command;
        bson_append_string(command, "insert", str("cdr"));
        bson_append_array(command, "documents", bson_document(documents));
        return bson_document(command);
    }
    // Gives the same client for the same address and port, so a test can look at the one that the
    // installed services use.
    static mongodb_client& client(int port) { return mongodb_client_for(str("127.0.0.1"), port); }
};

TEST_F(mongodb_interop, call_record_arrives_as_an_insert_command_and_counts_once_acknowledged) {
    peer_process peer;
    int port = start_peer(peer, "mongo_ok", {"ok"});
    ASSERT_GT(port, 0);
    mongodb_client_services& services = mongodb_client_services_to_install();
    // Both services must be installed before they are called below, and a missing one ends the
    // test here.
    ASSERT_TRUE(services.send_command && services.local_address);
    EXPECT_EQ(to_std(services.local_address(str("127.0.0.1"), port, false)), "127.0.0.1");
    str cdr = record(1);
    // There is no connect() in this case: the service opens the connection itself before the
    // command goes out.
    services.send_command(str("127.0.0.1"), port, str("pbx.$cmd"), insert_command(cdr), false);
    ASSERT_TRUE(drive([&] { return client(port).sent == 1; })) << read_file("mongo_ok/peer.out");
    json_value m = received("mongo_ok", 1);
    // 2013 is OP_MSG in the wire protocol. Its flags are 0 and its one section is of kind 0, a
    // single document.
    EXPECT_EQ(m.get_int(str("opcode")), 2013);
    EXPECT_EQ(m.get_int(str("request")), 1);
    EXPECT_EQ(m.get_int(str("flags")), 0);
    EXPECT_EQ(m.get_int(str("kind")), 0);
    EXPECT_EQ(m.get_int(str("sections")), 0);  // nothing after the body section
    const json_value& body = m.get_object(str("body"));
    EXPECT_EQ(to_std(body.get_string(str("insert"))), "cdr");
    // insert_command() wrote no $db. The client added it from "pbx.$cmd".
    EXPECT_EQ(to_std(body.get_string(str("$db"))), "pbx");
    ASSERT_EQ(body.get_array(str("documents")).items().size(), 1u);
    EXPECT_EQ(to_std(body.get_array(str("documents")).items()[0].get_string(str("callid"))), "call-1");
    // The record's bytes travel unchanged.
    std::string wire = read_file("mongo_ok/1.bin");
    // The search is for the whole encoded document in the raw request, so decoding and writing it
    // anew with other bytes would fail.
    EXPECT_NE(wire.find(to_std(cdr)), std::string::npos);
    // The request shown is the number that the next message will get, 2 after one message. Nothing
    // is pending, since the acknowledged message has left the queue.
    EXPECT_EQ(to_std(client(port).status_json(str("127.0.0.1:%d", format_arg_int(port)))),
              "{\"id\":\"127.0.0.1:" + std::to_string(port) +
                  "\",\"request\":2,\"connected\":true,\"pending\":0,\"input\":0,\"sent\":1,\"dropped\":0}");
}

TEST_F(mongodb_interop, a_plain_collection_is_wrapped_in_an_insert) {
    peer_process peer;
    int port = start_peer(peer, "mongo_plain", {"ok"});
    ASSERT_GT(port, 0);
    mongodb_client& c = client(port);
    c.connect(str("127.0.0.1"), port, false);
    // The name is split at the dot: "pbx" becomes $db and "rows" the collection to insert into.
    // The bare record is placed in the documents array.
    c.insert(str("pbx.rows"), record(7));
    ASSERT_TRUE(drive([&] { return c.sent == 1; }));
    json_value m = received("mongo_plain", 1);
    const json_value& body = m.get_object(str("body"));
    EXPECT_EQ(to_std(body.get_string(str("insert"))), "rows") << read_file("mongo_plain/1.json");
    EXPECT_EQ(to_std(body.get_string(str("$db"))), "pbx");
    ASSERT_EQ(body.get_array(str("documents")).items().size(), 1u);
    EXPECT_EQ(body.get_array(str("documents")).items()[0].get_int(str("n")), 7);
}

TEST_F(mongodb_interop, refusals_splits_and_bad_lengths) {
    log_capture log(log_category::general, 9);
    peer_process peer;
    int port = start_peer(peer, "mongo_mixed", {"refuse", "split", "zero", "ok"});
    ASSERT_GT(port, 0);
    mongodb_client& c = client(port);
    c.connect(str("127.0.0.1"), port, false);
    // All three are queued before the row is served. The peer refuses the first, splits its reply
    // to the second and answers the third with a zero length.
    c.insert(str("pbx.$cmd"), insert_command(record(1)));
    c.insert(str("pbx.$cmd"), insert_command(record(2)));
    c.insert(str("pbx.$cmd"), insert_command(record(3)));
    // One request in flight: the second goes out only after the first reply.
    ASSERT_TRUE(drive([&] { return has("mongo_mixed", 1); }));
    // The refusal is logged and not counted; the split reply counts once.
    ASSERT_TRUE(drive([&] { return has("mongo_mixed", 3); })) << log.text();
    EXPECT_NE(log.text().find("MongoDB: Request 1 refused: x"), std::string::npos) << log.text();
    // Request 3 has arrived, so the replies to 1 and 2 have been handled. The refused message left
    // the queue as well, but without being counted.
    EXPECT_EQ(c.sent, 1);
    // The third is answered with length 0: the connection is dropped, the
    // message stays queued and goes out again on the next connect.
    ASSERT_TRUE(drive([&] { return !c.connected; })) << log.text();
    // What remains is the third record, which has had no valid reply.
    EXPECT_EQ(c.queue.size(), 1u);
    EXPECT_NE(log.text().find("MongoDB: Lost database connection"), std::string::npos);
    c.connect(str("127.0.0.1"), port, false);
    ASSERT_TRUE(drive([&] { return c.sent == 2; })) << log.text();
    // The fourth request on the peer's side is the third record once more, so n is 3 although the
    // file is 4.json.
    json_value fourth = received("mongo_mixed", 4);
    const json_value::item_list& documents = fourth.get_object(str("body")).get_array(str("documents")).items();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].get_int(str("n")), 3);
    EXPECT_TRUE(c.queue.empty());
}

TEST_F(mongodb_interop, a_closed_connection_keeps_the_queue_and_a_full_queue_drops) {
    peer_process peer;
    int port = start_peer(peer, "mongo_close", {"close", "silent"});
    ASSERT_GT(port, 0);
    mongodb_client& c = client(port);
    c.connect(str("127.0.0.1"), port, false);
    c.insert(str("pbx.$cmd"), insert_command(record(1)));
    c.insert(str("pbx.$cmd"), insert_command(record(2)));
    ASSERT_TRUE(drive([&] { return !c.connected; }));
    // The peer closed without a reply, so the first message is unacknowledged and stays in front
    // of the second.
    EXPECT_EQ(c.queue.size(), 2u);
    c.connect(str("127.0.0.1"), port, false);
    // The oldest goes out again; the peer stays silent from now on.
    ASSERT_TRUE(drive([&] { return has("mongo_close", 2); }));
    // The message keeps its number when it is sent again: the peer's second request is still
    // request 1.
    EXPECT_EQ(received("mongo_close", 2).get_int(str("request")), 1);
    while (c.queue.size() < static_cast<size_t>(mongodb_queue_limit)) c.insert(str("pbx.$cmd"), record(0));
    // Filling the queue exactly to the limit loses nothing. The next insert is the first to be
    // dropped, and the length stays at the limit.
    EXPECT_EQ(c.dropped, 0);
    c.insert(str("pbx.$cmd"), record(0));
    EXPECT_EQ(c.dropped, 1);
    EXPECT_EQ(c.queue.size(), static_cast<size_t>(mongodb_queue_limit));
    // The message in flight is part of the pending 16384, because it leaves the queue on a reply
    // and the silent peer sends none.
    EXPECT_NE(to_std(c.status_json(str("x"))).find("\"pending\":16384,\"input\":0,\"sent\":0,\"dropped\":1"),
              std::string::npos);
}

// A guarded client (a server named below the super administrator) opens
// no connection to loopback: the refusal is logged, the queue dropped and
// the peer sees nothing; text that is no address connects nowhere.  The
// same server unguarded is reached.
TEST_F(mongodb_interop, a_guarded_client_reaches_no_loopback_address) {
    log_capture log(log_category::general, 9);
    peer_process peer;
    int port = start_peer(peer, "mongo_guarded", {"ok"});
    ASSERT_GT(port, 0);
    mongodb_client& c = client(port);
    // Without a connection, insert() just queues the record, so the refusal below has something to
    // drop.
    c.insert(str("pbx.$cmd"), insert_command(record(1)));
    // The third argument marks the client as guarded, and the address is tested before a
    // connection is opened.
    EXPECT_FALSE(c.connect(str("127.0.0.1"), port, true));
    EXPECT_FALSE(c.connected);
    EXPECT_TRUE(c.queue.empty());
    EXPECT_NE(log.text().find("MongoDB: 127.0.0.1:" + std::to_string(port) + " refused, it reaches 127.0.0.1"),
              std::string::npos)
        << log.text();
    // Nine groups are one too many for an IPv6 address. Adding this client must leave the
    // reference c valid, as c is used again below.
    mongodb_client& odd = mongodb_client_for(str("1:2:3:4:5:6:7:8:9"), port);
    EXPECT_FALSE(odd.connect(str("1:2:3:4:5:6:7:8:9"), port, false));
    EXPECT_NE(log.text().find("names no address"), std::string::npos) << log.text();
    c.insert(str("pbx.$cmd"), insert_command(record(2)));
    EXPECT_TRUE(c.connect(str("127.0.0.1"), port, false));
    ASSERT_TRUE(drive([&] { return c.sent == 1; })) << log.text();
    // Request 1 at the peer carries record 2, which shows that record 1 was gone and not merely
    // delayed.
    EXPECT_EQ(received("mongo_guarded", 1).get_object(str("body")).get_array(str("documents")).items()[0].get_int(
                  str("n")),
              2)
        << "the refused record was dropped";
}

TEST(mongodb_client, new_client_status_and_a_reply_for_the_third_message) {
    // This client never connects: messages are queued and the bytes of a reply are handed to
    // poll() directly, so neither a peer nor the row is needed.
    mongodb_client c;
    EXPECT_EQ(to_std(c.status_json(str("a"))),
              "{\"id\":\"a\",\"request\":1,\"connected\":false,\"pending\":0,\"input\":0,\"sent\":0,\"dropped\":0}");
    // The four messages take the request numbers 1 to 4.
    for (int i = 0; i < 4; ++i) c.insert(str("pbx.$cmd"), bson_document(str()));
    str ok;
    bson_append_double(ok, "ok", 1.0);
    str reply = mongodb_message(9, str("x.$cmd"), bson_document(ok));
    // The header holds four little-endian 32-bit numbers: length, request id, responseTo and
    // opcode. responseTo therefore lies in bytes 8 to 11, and 3 is written as 03 00 00 00.
    for (int i = 0; i < 4; ++i) reply.set_at(8 + i, i == 0 ? 3 : 0);  // responseTo 3
    // Cut in two reads: handled once, when the last byte arrives.
    c.poll(reply.left(reply.length() - 1));
    // One byte is missing, so the reply is held in the input and the queue is untouched.
    EXPECT_EQ(c.queue.size(), 4u);
    c.poll(reply.right(1));
    // A reply to request 3 also removes 1 and 2, which were queued before it, and leaves 4. The
    // counter rises by one for the reply, not by three.
    EXPECT_EQ(c.queue.size(), 1u);
    EXPECT_EQ(c.sent, 1);
    EXPECT_EQ(c.input.length(), 0);
}

}  // namespace
