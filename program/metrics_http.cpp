/*
 * Parses a request's first line once its head has ended, and builds the bytes of a one-request
 * answer. The caller feeds the growing receive buffer to Read_Request_Head until it stops
 * returning Incomplete.
 */
#include "program/metrics_http.h"

namespace {

constexpr std::string_view End_Of_Head = "\r\n\r\n";

// Only uppercase ASCII letters count, so "get" or an empty method makes the head Bad.
bool Is_Method(std::string_view method) {
    if (method.empty()) return false;
    for (const char c : method)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    // Any status not listed gets this phrase in the status line.
    default: return "Internal Server Error";
    }
}

} // namespace

Http_Request Read_Request_Head(std::string_view received) {
    Http_Request request;
    const size_t end = received.find(End_Of_Head);
    // A head whose blank line ends past the limit is refused too: one ending at byte 8190 needs
    // 8194 bytes, so it is Bad. Without an end, Bad comes only once 8192 bytes have arrived.
    if (end == std::string_view::npos || end + End_Of_Head.size() > Max_Request_Head) {
        if (received.size() >= Max_Request_Head) request.Head = Http_Head::Bad;
        return request;
    }
    request.Head = Http_Head::Bad;
    // "METHOD SP TARGET SP HTTP/1.x CRLF"
    const std::string_view line = received.substr(0, received.find("\r\n"));
    const size_t first = line.find(' ');
    if (first == std::string_view::npos) return request;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return request;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!Is_Method(method) || target.empty() ||
        (version != "HTTP/1.0" && version != "HTTP/1.1"))
        return request;
    request.Head = Http_Head::Complete;
    request.Method = method;
    request.Path = target.substr(0, target.find('?'));
    return request;
}

std::string Http_Answer_Bytes(const Http_Answer& answer, bool head_only) {
    std::string bytes = "HTTP/1.1 " + std::to_string(answer.Status) + " " + Reason(answer.Status) +
                        "\r\nConnection: close\r\nContent-Length: " +
                        std::to_string(answer.Body.size()) + "\r\n";
    if (!answer.Content_Type.empty()) bytes += "Content-Type: " + answer.Content_Type + "\r\n";
    bytes += "\r\n";
    // Content-Length still gives the body's size when the body is left out.
    if (!head_only) bytes += answer.Body;
    return bytes;
}
