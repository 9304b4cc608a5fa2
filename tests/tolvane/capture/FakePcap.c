/* Four of the five entry points the program binds: pcap_breakloop is missing. */
#include <stddef.h>

int pcap_findalldevs(void** list, char* error) {
    (void)error;
    *list = NULL;
    return 0;
}
void pcap_freealldevs(void* list) {
    (void)list;
}
void* pcap_open_live(const char* device, int snaplen, int promiscuous, int timeout, char* error) {
    (void)device, (void)snaplen, (void)promiscuous, (void)timeout, (void)error;
    return NULL;
}
int pcap_loop(void* handle, int count, void* callback, unsigned char* user) {
    (void)handle, (void)count, (void)callback, (void)user;
    return -1;
}
