/* Stand-ins for the capture library. Built three times: without pcap_breakloop (an older
 * library), complete with one adapter, "fake0", that cannot be opened, and complete on a
 * machine without adapters (FAKE_PCAP_NO_ADAPTER as well). */
#include <pcap/pcap.h>
#include <stddef.h>

#ifdef FAKE_PCAP_COMPLETE
static pcap_if_t fake0 = {NULL, "fake0", "Fake adapter", NULL, 0};
#endif

int pcap_findalldevs(pcap_if_t** list, char* error) {
    (void)error;
#if defined(FAKE_PCAP_COMPLETE) && !defined(FAKE_PCAP_NO_ADAPTER)
    *list = &fake0;
#else
    *list = NULL;
#endif
    return 0;
}
void pcap_freealldevs(pcap_if_t* list) {
    (void)list;
}
pcap_t* pcap_open_live(const char* device, int snaplen, int promiscuous, int timeout, char* error) {
    (void)device, (void)snaplen, (void)promiscuous, (void)timeout, (void)error;
    return NULL;
}
int pcap_loop(pcap_t* handle, int count, pcap_handler callback, u_char* user) {
    (void)handle, (void)count, (void)callback, (void)user;
    return -1;
}
#ifdef FAKE_PCAP_COMPLETE
void pcap_breakloop(pcap_t* handle) {
    (void)handle;
}
#endif
