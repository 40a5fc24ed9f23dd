#pragma once
// The metrics endpoint's HTTP: the head of a request read from the bytes received so far, and
// the bytes of an answer. Plain C++, no sockets: the server only buffers, reads and answers.
#include <cstddef>
#include <string>
#include <string_view>

// A request head larger than this is refused: the endpoint's requests are a line and a few
// headers, and a connection's buffer must stay small.
constexpr size_t Max_Request_Head = 8192;

enum class Http_Head { Incomplete, Complete, Bad };

struct Http_Request {
    Http_Head Head = Http_Head::Incomplete;
    std::string Method; // as sent: "GET", "HEAD", ...
    std::string Path;   // the target without its query ("/metrics?x" is "/metrics")
};

// The request line of a head that has ended (an empty line, CRLF or LF); Bad for a head that
// is not HTTP/1.x or that has grown beyond Max_Request_Head without ending.
Http_Request Read_Request_Head(std::string_view received);

struct Http_Answer {
    int Status = 200;
    std::string Content_Type; // empty: no body and no Content-Type
    std::string Body;
};

// The answer's bytes: status line, Content-Length, Content-Type and "Connection: close" (each
// connection carries one request), then the body unless the request was a HEAD.
std::string Http_Answer_Bytes(const Http_Answer& answer, bool head_only);
