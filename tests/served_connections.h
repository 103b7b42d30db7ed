#pragma once

// Masters connected over loopback to sessions of servers that run in this process: the
// test holds each master's end, and the server's end is accepted here and handed to
// ServeAcceptedConnection as the accept loop hands it. When a test ends, the masters'
// ends and the listener are closed and every server connected to is waited for until
// its table is empty, so that no test begins with another's connections.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loopback_helpers.h"
#include "platform/socket.h"
#include "polling.h"
#include "quick_server.h"
#include "server/connection.h"
#include "server/server_state.h"
#include "server/session.h"
#include "socket_exchange.h"

class ServedConnections : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }

    void SetUp() override {
        listener_ = ListenOnLoopback(64, &address_);
        ASSERT_NE(listener_, 0u);
    }

    void TearDown() override {
        for (SocketHandle client : clients_) CloseSocket(client);
        CloseSocket(listener_);
        for (ServerState* server : servers_) {
            EXPECT_TRUE(Eventually([server] { return ConnectionCount(*server) == 0; }));
        }
    }

    // A master whose connection server serves, or refuses (*served false, when given);
    // watched looks on at its record without holding it. The master connects from
    // fromAddress when one is given, else from 127.0.0.1.
    SocketHandle ConnectTo(ServerState& server, bool* served = nullptr,
                           std::weak_ptr<ConnectionRecord>* watched = nullptr, std::uint32_t fromAddress = 0) {
        if (std::find(servers_.begin(), servers_.end(), &server) == servers_.end()) servers_.push_back(&server);
        SocketHandle client = OpenTcpSocket();
        if (fromAddress != 0) {
            EXPECT_EQ(BindSocket(client, {fromAddress, 0}), 0);
        }
        EXPECT_EQ(ConnectSocket(client, address_), 0);
        auto record = std::make_shared<ConnectionRecord>();
        record->server = &server;
        int error = 0;
        record->socket = AcceptSocket(listener_, &record->peer, &error);
        EXPECT_NE(record->socket.load(), 0u) << error;
        if (watched != nullptr) *watched = record;
        bool taken = ServeAcceptedConnection(std::move(record));
        if (served != nullptr) *served = taken;
        clients_.push_back(client);
        return client;
    }

    // Sends a read of holding register 500 and returns the reply bytes (empty: closed).
    static std::string Ask(SocketHandle client) { return Exchange(client, Frame(1, 3, 500, 1), 11); }

    // The masters' ends, closed when the test ends (a test that closes one itself takes
    // it out).
    std::vector<SocketHandle> clients_;

private:
    SocketHandle listener_ = 0;
    Ipv4Endpoint address_{};
    std::vector<ServerState*> servers_;  // connected to in this test
};
