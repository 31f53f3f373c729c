#pragma once
// What a unit says about itself in its identification reply (Command::Identify).

#include "link/namespace.h"

#include "link/send_command.h"
#include "link/serial_line.h"

#include <QString>

namespace veltrano::link {

struct Identity {
    QString softver; // "1.22"
    QString hardver;
    QString serial;
    int location = 0; // 1..255
};

// Command::Identify on the line; on Ok `identity` holds the reply's fields.
[[nodiscard]] Result readIdentity(SerialLine& line, Identity* identity);

} // namespace veltrano::link
