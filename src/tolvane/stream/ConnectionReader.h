#pragma once

#include <string_view>

// A reader of one TCP connection's two byte streams, each handed over in order and without
// repeats by the reassembly. Readers stack: the TLS reader hands its plaintext to an HTTP
// reader in the same shape.
class ConnectionReader {
  public:
    enum class Side { Client, Server };

    virtual ~ConnectionReader() = default;

    virtual void data(Side from, std::string_view bytes) = 0;
    // Bytes of this side were lost for good (a hole the reassembly gave up on, or a backlog
    // past its bound): what follows cannot be read in step, and the reader stops reading
    // that side, or the whole connection where the two depend on each other.
    virtual void gap(Side from) = 0;
};
