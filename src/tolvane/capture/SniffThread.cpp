#include "SniffThread.h"

#include "PacketHandler.h"

TSniffThread::TSniffThread(const PcapNet& pcap, PacketHandler& handler, FailureListener failed)
    : pcap_(pcap), handler_(handler), failed_(std::move(failed)) {}

TSniffThread::~TSniffThread() {
    if (thread_.joinable()) {
        BreakLoop();
        thread_.join();
    }
}

void TSniffThread::start() {
    thread_ = std::thread(&TSniffThread::Execute, this);
}

void TSniffThread::SetHandle(pcap_t* handle) {
    std::lock_guard lock(handleMutex_);
    handle_ = handle;
}

void TSniffThread::BreakLoop() {
    std::lock_guard lock(handleMutex_);
    if (handle_ != nullptr) {
        pcap_.breakloop(handle_);
    }
}

void TSniffThread::Execute() {
    // Only this thread changes the handle once it runs, so the loop may use it unlocked.
    pcap_.loop(handle_, 0, &TSniffThread::PacketCallback, reinterpret_cast<u_char*>(this));
    {
        std::lock_guard lock(handleMutex_);
        if (pcap_.close != nullptr) {
            pcap_.close(handle_);
            handle_ = nullptr;
        }
    }
    if (failure_ && failed_) {
        failed_(*failure_);
    }
    finished_ = true;
}

void TSniffThread::fail(Failure failure) {
    failure_ = std::move(failure);
    // Called from inside the loop, on this thread: the loop returns after this frame.
    pcap_.breakloop(handle_);
}

void TSniffThread::PacketCallback(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* thread = reinterpret_cast<TSniffThread*>(user);
    if (thread->failure_) {
        return;  // the loop is ending
    }
    try {
        thread->handler_.HandlePacket(bytes, header->caplen, frameTimeMicros(header->ts));
    } catch (const std::length_error& error) {
        thread->fail({true, error.what()});
    } catch (const std::bad_alloc& error) {
        thread->fail({true, error.what()});
    } catch (const std::exception& error) {
        thread->fail({false, error.what()});
    }
}
