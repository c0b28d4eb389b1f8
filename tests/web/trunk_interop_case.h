// The start that the trunk interop cases share: both halves with the
// accounts, channel and trunk services on the hand clock, calvorn's UDP
// SIP socket on 127.0.0.1, the peers' loopback addresses let through the
// access filter, and the readers of a trunk's row and of the server half's
// refresh timer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "accounts/installs.h"
#include "channel/installs.h"
#include "channel/queues.h"
#include "core/named_mutex.h"
#include "db/schema.h"
#include "net/listening_ports.h"
#include "net/udp_socket.h"
#include "sip_peers.h"
#include "trunks/installs.h"
#include "trunks/server_trunks.h"

class trunk_interop_case : public testing::Test {
protected:
    // SIP over UDP from `allowed`/`bits` passes the access filter; calvorn
    // listens at 127.0.0.1:`pbx_port`.  Skips where the host allows no
    // network namespace: call it with ASSERT_NO_FATAL_FAILURE, then return
    // when IsSkipped().
    void start_halves(const char* allowed, int bits) {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        use_hand_clock();
        init_tables();
        install_accounts();
        install_channel();
        install_trunks();
        post_all_settings();
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str(allowed)), 0), bits, true,
                             ipfilter_transport::sip_udp, 0, str());
        udp_socket& v4 = sip_udp_sockets()[0];
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        pbx_port = v4.local_port();
    }
    void TearDown() override {
        serve_also = nullptr;
        reset_server_trunks();
    }

    // As `serve_also`: every pass of both halves also runs the server
    // timers that are due.
    static void server_timers() {
        srv_run_mutex.lock("trunk_interop_case", 1);
        run_due_timers(sip_thread_queue, 100);
        srv_run_mutex.unlock("trunk_interop_case", 1);
    }
    // A cell of the trunk's row.
    std::string column(const char* name) const {
        return std::string(memory_table(table_id::trunks).get(row, str(name)).view());
    }
    // The seconds until the server half's trunk refreshes; -1 without the
    // trunk.
    int32_t refresh_in() const {
        srv_run_mutex.lock("trunk_interop_case", 2);
        const trunk* t = find_server_trunk(str(row, 0));
        const int32_t s = t ? seconds_until_timeout(t->refresh_timer) : -1;
        srv_run_mutex.unlock("trunk_interop_case", 2);
        return s;
    }

    int pbx_port = 0;
    int32_t row = 0;  // the trunk's row in "trunks"
};
