// Frames of any shape, IPv4 and IPv6, through the whole capture path of one capture run:
// HandlePacket in the work mode the options pick, the request queue, the extractor with the shipped
// catalogue and the capture lists behind it.
#include "FuzzInput.h"
#include "common/GbkCodec.h"
#include "common/ProfileFile.h"
#include "tolvane/harvest/CaptureCore.h"

namespace {

const Catalogue& shippedCatalogue() {
    static const Catalogue catalogue =
        Catalogue::load(ProfileFile(SOURCE_DIR "/resources/setting.ini"));
    return catalogue;
}

// Options: bit 0 packet mode, bit 1 repeated addresses listed, bit 2 a category view open,
// bit 3 a packet filter set from the second option byte.
PacketFilter filterFrom(uint8_t choice) {
    PacketFilter filter;
    filter.protocol = (choice & 1) ? 6 : 0;
    filter.direction = (choice >> 1) & 3;
    filter.ip = (choice & 8) ? "10.0.0.1 172.16.5.4 fd00::2" : "";
    filter.text = (choice & 16) ? "Get" : "";
    filter.minLength = (choice & 32) ? 20 : 0;
    return filter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t options = input.option();
    const uint8_t filterChoice = input.option();

    PcapNet unbound;
    CaptureCore core(unbound, [] {
        return std::vector<std::string>{"::1", "fd00::1", "127.0.0.1", "192.168.1.10"};
    });
    core.catalogue.set(shippedCatalogue());
    core.harvest.setAdvertisement("http://tolvane.example.org/admax.htm");
    core.harvest.setBannerLocation("http://tolvane.example.org/Banner.htm");
    core.handler.ListMode = (options & 1) != 0;
    core.harvest.repeatUrl = (options & 2) != 0;
    if (options & 4) {
        core.harvest.setCategoryView(gbk::fromUtf8("视频文件"));
    }
    if (options & 8) {
        core.handler.setFilter(filterFrom(filterChoice));
    }

    for (const std::string& frame : input.parts()) {
        core.handler.HandlePacket(reinterpret_cast<const uint8_t*>(frame.data()),
                                  static_cast<uint32_t>(frame.size()));
    }
    return 0;
}
