#pragma once

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FeedPieces.h"

// A real HTTP/2 client and server, libnghttp2's own sessions, talking through memory: the
// client sends the requests it is given, the server answers each by its path, and every piece
// either sends is kept in order as the connection's traffic.
class Http2Exchange {
  public:
    using Fields = std::vector<std::pair<std::string, std::string>>;
    struct Answer {
        Fields fields;  // :status first
        std::string body;
    };

    struct Options {
        std::vector<nghttp2_settings_entry> clientSettings;
        bool padFrames = false;  // both sides pad their HEADERS and DATA frames
    };

    explicit Http2Exchange(std::map<std::string, Answer> answers, Options options)
        : answers_(std::move(answers)), options_(std::move(options)) {
        nghttp2_session_callbacks* callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        nghttp2_session_callbacks_set_send_callback(callbacks, &Http2Exchange::sent);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &Http2Exchange::headerReceived);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks,
                                                             &Http2Exchange::frameReceived);
        if (options_.padFrames) {
            nghttp2_session_callbacks_set_select_padding_callback(callbacks,
                                                                  &Http2Exchange::padding);
        }
        nghttp2_session_client_new(&client_, callbacks, &clientSide_);
        nghttp2_session_server_new(&server_, callbacks, &serverSide_);
        nghttp2_session_callbacks_del(callbacks);
        nghttp2_submit_settings(client_, NGHTTP2_FLAG_NONE, options_.clientSettings.data(),
                                options_.clientSettings.size());
        nghttp2_submit_settings(server_, NGHTTP2_FLAG_NONE, nullptr, 0);
    }

    ~Http2Exchange() {
        nghttp2_session_del(client_);
        nghttp2_session_del(server_);
    }

    void request(const Fields& fields) {
        const std::vector<nghttp2_nv> list = toNv(fields);
        if (nghttp2_submit_request(client_, nullptr, list.data(), list.size(), nullptr, nullptr) <
            0) {
            throw std::runtime_error("request refused");
        }
    }

    // Lets the two sides talk until neither has anything more to send.
    void run() {
        for (int round = 0; round < 100; ++round) {
            const std::string fromClient = flush(client_, clientSide_);
            nghttp2_session_mem_recv(server_, reinterpret_cast<const uint8_t*>(fromClient.data()),
                                     fromClient.size());
            const std::string fromServer = flush(server_, serverSide_);
            nghttp2_session_mem_recv(client_, reinterpret_cast<const uint8_t*>(fromServer.data()),
                                     fromServer.size());
            if (fromClient.empty() && fromServer.empty()) {
                return;
            }
        }
        throw std::runtime_error("the sessions never went quiet");
    }

    const Conversation& conversation() const { return conversation_; }

  private:
    struct Side {
        Http2Exchange* exchange;
        ConnectionReader::Side side;
        std::string unsent;
        std::map<int32_t, std::string> paths;
    };
    struct BodySource {
        std::string body;
        size_t at = 0;
    };

    static std::vector<nghttp2_nv> toNv(const Fields& fields) {
        std::vector<nghttp2_nv> list;
        for (const auto& [name, value] : fields) {
            list.push_back({reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                            reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())),
                            name.size(), value.size(), NGHTTP2_NV_FLAG_NONE});
        }
        return list;
    }

    std::string flush(nghttp2_session* session, Side& side) {
        nghttp2_session_send(session);
        std::string bytes = std::move(side.unsent);
        side.unsent.clear();
        return bytes;
    }

    static ssize_t sent(nghttp2_session*, const uint8_t* data, size_t length, int, void* user) {
        auto& side = *static_cast<Side*>(user);
        const std::string piece(reinterpret_cast<const char*>(data), length);
        side.unsent += piece;
        side.exchange->conversation_.emplace_back(side.side, piece);
        return static_cast<ssize_t>(length);
    }

    static int headerReceived(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                              size_t nameLength, const uint8_t* value, size_t valueLength, uint8_t,
                              void* user) {
        auto& side = *static_cast<Side*>(user);
        if (std::string_view(reinterpret_cast<const char*>(name), nameLength) == ":path") {
            side.paths[frame->hd.stream_id] =
                std::string(reinterpret_cast<const char*>(value), valueLength);
        }
        return 0;
    }

    static int frameReceived(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
        auto& side = *static_cast<Side*>(user);
        if (side.side != ConnectionReader::Side::Server || frame->hd.type != NGHTTP2_HEADERS ||
            !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
            return 0;
        }
        Http2Exchange& exchange = *side.exchange;
        const auto found = exchange.answers_.find(side.paths[frame->hd.stream_id]);
        const Answer answer =
            found != exchange.answers_.end() ? found->second : Answer{{{":status", "404"}}, ""};
        auto& source = exchange.bodies_.emplace_back(std::make_unique<BodySource>());
        source->body = answer.body;
        nghttp2_data_provider provider;
        provider.source.ptr = source.get();
        provider.read_callback = &Http2Exchange::readBody;
        const std::vector<nghttp2_nv> list = toNv(answer.fields);
        nghttp2_submit_response(session, frame->hd.stream_id, list.data(), list.size(),
                                answer.body.empty() ? nullptr : &provider);
        return 0;
    }

    static ssize_t readBody(nghttp2_session*, int32_t, uint8_t* buffer, size_t length,
                            uint32_t* flags, nghttp2_data_source* source, void*) {
        auto& body = *static_cast<BodySource*>(source->ptr);
        const size_t taken = std::min(length, body.body.size() - body.at);
        std::memcpy(buffer, body.body.data() + body.at, taken);
        body.at += taken;
        if (body.at == body.body.size()) {
            *flags |= NGHTTP2_DATA_FLAG_EOF;
        }
        return static_cast<ssize_t>(taken);
    }

    static ssize_t padding(nghttp2_session*, const nghttp2_frame* frame, size_t maxPayload, void*) {
        return static_cast<ssize_t>(std::min(frame->hd.length + 17, maxPayload));
    }

    std::map<std::string, Answer> answers_;
    Options options_;
    nghttp2_session* client_ = nullptr;
    nghttp2_session* server_ = nullptr;
    Side clientSide_{this, ConnectionReader::Side::Client, {}, {}};
    Side serverSide_{this, ConnectionReader::Side::Server, {}, {}};
    std::vector<std::unique_ptr<BodySource>> bodies_;
    Conversation conversation_;
};
