#include "datasrv/routes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/mime.h"
#include "common/sys_error.h"
#include "common/text_format.h"
#include "datasrv/datasrv_texts.h"
#include "datasrv/folder_ops.h"
#include "datasrv/text_rules.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace kelbo::datasrv {

namespace {

namespace asio = boost::asio;

ServiceResponse json_ok(std::uint16_t status, const nlohmann::json& body) {
    return {status, kJsonType, {}, json_text(body)};
}

ServiceResponse no_content() {
    return {204, kTextType, {}, {}};
}

Routed answer(ServiceResponse response) {
    return Routed{std::move(response), {}};
}

asio::awaitable<std::optional<fs::path>> find_project(const ServiceHandles& h,
                                                      const std::string& id) {
    auto guard = co_await h.projects->lock.lock_shared();
    for (auto& entry : h.projects->value)
        if (entry.id == id)
            co_return entry.dir;
    co_return std::nullopt;
}

asio::awaitable<Routed> list_projects(const ServiceHandles& h) {
    Routed out;
    out.held.push_back(co_await h.projects->lock.lock_shared());
    auto list = nlohmann::ordered_json::array();
    for (auto& entry : h.projects->value)
        list.push_back(project_summary(entry));
    nlohmann::ordered_json body = {{"projects", std::move(list)}};
    out.response = {
        200, kJsonType, {}, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    co_return out;
}

asio::awaitable<Routed> create_project(const ServiceRequest& request, const ServiceHandles& h) {
    std::string name = folder_safe_name(json_string_field(request.body, "name").value_or(""));
    std::optional<fs::path> parent;
    {
        auto guard = co_await h.default_dir->lock.lock_shared();
        parent = h.default_dir->value;
    }
    if (!parent)
        co_return answer(json_error(400, texts::no_default_dir));

    Routed out;
    out.held.push_back(co_await h.file_write->lock());
    std::uint64_t ms = now_millis();
    std::string project_id = new_record_id(ms);
    std::string canvas_id = new_record_id(ms);
    fs::path folder = unique_project_folder(*parent, name);
    if (auto made = create_project_skeleton(folder, project_id, canvas_id, name, ms); !made) {
        out.response = json_error(500, made.error());
        co_return out;
    }
    {
        auto guard = co_await h.projects->lock.lock();
        auto& list = h.projects->value;
        list.insert(list.begin(), ProjectEntry{project_id, name, folder, ms});
    }
    out.response = json_ok(200, {{"dir", folder.string()}, {"id", project_id}, {"name", name}});
    co_return out;
}

asio::awaitable<Routed> run_node(const ServiceRequest& request, const std::string& id,
                                 const ServiceHandles& h) {
    if (!co_await find_project(h, id))
        co_return answer(json_error(404, texts::project_not_found));
    auto canvas_id = json_string_field(request.body, "canvasId");
    auto node_id = json_string_field(request.body, "nodeId");
    if (!canvas_id || !node_id || trim_unicode_space(*canvas_id).empty() ||
        trim_unicode_space(*node_id).empty())
        co_return answer(json_error(400, texts::missing_run_ids));
    auto raised = h.app->raise("remote-run",
                               {{"canvasId", *canvas_id}, {"nodeId", *node_id}, {"projectId", id}});
    if (!raised)
        co_return answer(json_error(500, format_text(texts::page_not_ready, raised.error())));
    co_return answer(json_ok(202, {{"accepted", true}}));
}

// The answer's body: the file itself where it is a regular file, else the bytes read.
ServiceResponse file_answer(std::uint16_t status, std::string type,
                            std::vector<std::pair<std::string, std::string>> headers,
                            FileAnswer read) {
    return {status, std::move(type), std::move(headers), std::move(read.bytes),
            std::move(read.slice)};
}

std::vector<std::pair<std::string, std::string>> etag_header(const std::optional<FileTag>& tag) {
    if (!tag)
        return {};
    return {{"ETag", std::string(1, '"').append(*tag).append(1, '"')}};
}

// The file with the version of exactly what is sent: it is opened and its version taken under
// the path's lock, and writers only ever put a new file in its place, never change the one open.
// A reader that names the version it holds in `If-None-Match` (compared weakly, RFC 9110
// section 13.1.2), or any version with "*", is told 304 and sent no bytes: the phone's looks at
// an unchanged file then cost a head instead of the whole file through the relay.
ServiceResponse read_file(const ServiceRequest& request, const fs::path& target) {
    std::optional<FileTag> tag;
    Result<FileAnswer> read = fail("");
    {
        PathLock lock(target);
        read = open_whole_file(target);
        if (read)
            if (auto now = file_tag(target))
                tag = std::move(*now);
    }
    if (!read)
        return json_error(404, format_text(texts::read_failed, read.error()));
    if (tag && request.if_none_match && entity_tags(*request.if_none_match, false).holds(tag))
        return {304, {}, etag_header(tag), {}};
    bool json = target.has_extension() && target.extension() == ".json";
    return file_answer(200, json ? kJsonType : kTextType, etag_header(tag), std::move(*read));
}

// The request's preconditions (RFC 9110 section 13.1): the file must be one of the `If-Match`
// versions (compared strongly: a weak tag never matches) and none of the `If-None-Match` ones
// (compared weakly). No condition: the write goes through whatever the file holds.
Expectation request_condition(const ServiceRequest& request) {
    if (!request.if_match && !request.if_none_match)
        return Expectation::anything();
    std::optional<TagSet> match, none_match;
    if (request.if_match)
        match = entity_tags(*request.if_match, true);
    if (request.if_none_match)
        none_match = entity_tags(*request.if_none_match, false);
    return Expectation::from_lists(std::move(match), std::move(none_match));
}

bool is_folder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ServiceResponse refused_as_changed(std::optional<FileTag> tag) {
    auto out = json_error(412, texts::file_changed);
    out.headers = etag_header(tag);
    return out;
}

asio::awaitable<Routed> write_file(const ServiceRequest& request, const fs::path& folder,
                                   const fs::path& target, const ServiceHandles& h) {
    Routed out;
    out.held.push_back(co_await h.file_write->lock());
    // A project folder that was moved or removed is never made again as an empty stub.
    if (!is_folder(folder)) {
        out.response = json_error(404, texts::project_folder_gone);
        co_return out;
    }
    // The project folder itself can never be replaced, and its side files would land beside
    // it, outside the project: answer what the replacement would have answered, touching nothing.
    if (target == folder) {
        out.response = json_error(500, format_text(texts::replace_failed, sys_error_text(EISDIR)));
        co_return out;
    }
    auto written = conditional_write(target, request.body, request_condition(request), folder);
    if (!written) {
        bool gone = written.error() == texts::project_folder_gone;
        out.response = json_error(gone ? 404 : 500, written.error());
    } else if (!written->written) {
        out.response = refused_as_changed(std::move(written->tag));
    } else {
        out.response = no_content();
        out.response.headers = etag_header(written->tag);
    }
    co_return out;
}

ServiceResponse delete_file(const ServiceRequest& request, const fs::path& target) {
    auto removed = remove_if(target, request_condition(request));
    if (!removed)
        return json_error(404, format_text(texts::delete_failed, sys_error_text(removed.error())));
    if (!removed->written)
        return refused_as_changed(std::move(removed->tag));
    return no_content();
}

ServiceResponse list_folder(const fs::path& target) {
    auto entries = nlohmann::json::array();
    if (DIR* dir = ::opendir(target.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..")
                continue;
            bool is_dir = e->d_type == DT_DIR;
            struct stat st {};
            bool stated = false;
            if (e->d_type == DT_UNKNOWN || e->d_type == DT_REG) {
                stated = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
                if (!stated && e->d_type == DT_UNKNOWN)
                    continue;
                if (stated)
                    is_dir = S_ISDIR(st.st_mode);
            }
            nlohmann::json entry = {{"isDirectory", is_dir}, {"name", utf8_lossy(name)}};
            // The phone keys its copies of a file by size and time: a name can come back.
            if (stated && S_ISREG(st.st_mode)) {
                entry["size"] = static_cast<std::uint64_t>(st.st_size);
                entry["mtime"] = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                                 st.st_mtim.tv_nsec / 1000000;
                // The time of the last change, which no one can set back as the mtime can be
                // (in milliseconds with their fraction, to the nanosecond the system keeps).
                entry["ctime"] = static_cast<double>(st.st_ctim.tv_sec) * 1000.0 +
                                 static_cast<double>(st.st_ctim.tv_nsec) / 1e6;
            }
            entries.push_back(std::move(entry));
        }
        ::closedir(dir);
    }
    return json_ok(200, {{"entries", std::move(entries)}});
}

// Folders are made below the project folder only: one that was moved or removed stays so.
ServiceResponse make_folder(const fs::path& folder, const fs::path& target) {
    auto made = make_folders_below(folder, target);
    if (!made && made.error().step == WriteStep::missing_root)
        return json_error(404, texts::project_folder_gone);
    if (!made)
        return json_error(500, format_text(texts::mkdir_failed, sys_error_text(made.error().code)));
    if (!is_folder(target))
        return json_error(500, format_text(texts::mkdir_failed, sys_error_text(ENOTDIR)));
    return no_content();
}

ServiceResponse read_asset(const ServiceRequest& request, const fs::path& target) {
    std::string type(mime_for_extension(target.string()));
    auto read = open_file_range(target, request.range);
    if (!read)
        return json_error(404, format_text(texts::asset_read_failed, read.error()));
    if (!read->content_range)
        return file_answer(200, std::move(type), {{"Accept-Ranges", "bytes"}}, std::move(*read));
    auto range = *read->content_range;
    return file_answer(206, std::move(type),
                       {{"Content-Range", std::move(range)}, {"Accept-Ranges", "bytes"}},
                       std::move(*read));
}

} // namespace

std::optional<std::string> json_string_field(std::string_view body, std::string_view key) {
    if (!platform::is_valid_utf8(body))
        return std::nullopt;
    std::string quoted = std::string(1, '"').append(key).append(1, '"');
    auto at = body.find(quoted);
    if (at == std::string_view::npos)
        return std::nullopt;
    auto colon = body.find(':', at + quoted.size());
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto open = body.find('"', colon + 1);
    if (open == std::string_view::npos)
        return std::nullopt;
    std::string out;
    for (std::size_t i = open + 1; i < body.size(); ++i) {
        char c = body[i];
        if (c == '"')
            return out;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i == body.size())
            return std::nullopt;
        switch (body[i]) {
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        default:
            out.push_back(body[i]);
            break; // '"', '\\' and anything else stand for themselves
        }
    }
    return std::nullopt;
}

asio::awaitable<Routed> route_request(const ServiceRequest& request,
                                      const std::vector<std::string>& seg,
                                      std::optional<std::string_view> query,
                                      const ServiceHandles& h) {
    const std::string& method = request.method;
    if (seg.size() == 2 && seg[0] == "v1" && seg[1] == "health")
        co_return answer(json_ok(200, {{"ok", true}}));
    if (seg.size() < 2 || seg[0] != "v1" || seg[1] != "projects")
        co_return answer(json_error(404, texts::not_found));
    if (seg.size() == 2) {
        if (method == "GET")
            co_return co_await list_projects(h);
        if (method == "POST")
            co_return co_await create_project(request, h);
        co_return answer(json_error(400, texts::method_not_allowed));
    }
    if (seg.size() == 3)
        co_return answer(json_error(404, texts::not_found));

    const std::string& id = seg[2];
    const std::string& route = seg[3];
    std::string rel = query_param(query, "path").value_or("");
    if (route == "run") {
        if (method != "POST")
            co_return answer(json_error(400, texts::method_not_allowed));
        co_return co_await run_node(request, id, h);
    }
    auto folder = co_await find_project(h, id);
    if (!folder)
        co_return answer(json_error(404, texts::project_not_found));
    auto target = resolve_project_path(*folder, rel);
    if (!target)
        co_return answer(json_error(400, target.error()));

    if (route == "file") {
        if (method == "GET")
            co_return answer(read_file(request, *target));
        if (method == "PUT")
            co_return co_await write_file(request, *folder, *target, h);
        if (method == "DELETE")
            co_return answer(delete_file(request, *target));
        co_return answer(json_error(400, texts::method_not_allowed));
    }
    if (route == "list" && method == "GET")
        co_return answer(list_folder(*target));
    if (route == "mkdir" && method == "POST")
        co_return answer(make_folder(*folder, *target));
    if (route == "asset" && method == "GET")
        co_return answer(read_asset(request, *target));
    co_return answer(json_error(404, texts::not_found));
}

} // namespace kelbo::datasrv
