-- wrk script of the HTTP load benchmark (bench/load.sh). Every request is a
-- POST with a JSON body; the arguments after wrk's "--" choose the body:
--
--   body FILE               the file's bytes as they stand
--   query FILE NAME         {"query": <the file's text>, "operationName": NAME}
--   aliases COUNT THREADS   the typical query under the alias v1 ... vCOUNT, a
--                           new text on every request, round robin over all
--                           COUNT texts (thread i of THREADS sends i, i+THREADS,
--                           ...), so a cache of parsed documents cannot help
--
-- A first argument "probe" (before the mode) also records the status and body
-- of each thread's first answer and counts answers that are not 200; the
-- warm-up runs that way, the measured run without the per-response hook.
--
-- done() prints one line that load.sh reads:
--   result requests=N seconds=S rps=R p50_us=A p99_us=B errors=E non2xx=X
-- and, in probe mode, "probe_status=..." and "probe_body=..." lines.

local function JsonString(text)
  local escaped = text:gsub('[%c"\\]', function(c)
    if c == '"' then
      return '\\"'
    elseif c == "\\" then
      return "\\\\"
    elseif c == "\n" then
      return "\\n"
    elseif c == "\t" then
      return "\\t"
    elseif c == "\r" then
      return "\\r"
    end
    return string.format("\\u%04x", c:byte())
  end)
  return '"' .. escaped .. '"'
end

local function ReadFile(path)
  local file = assert(io.open(path, "rb"))
  local text = file:read("*a")
  file:close()
  return text
end

-- setup() runs in wrk's main Lua state once per thread before that thread's
-- init(); the main state keeps the threads so that done() can read them.
local threads = {}

function setup(thread)
  table.insert(threads, thread)
  thread:set("thread_index", #threads)
end

function init(args)
  local position = 1
  local probe = args[position] == "probe"
  if probe then
    position = position + 1
  end
  local mode = args[position]
  wrk.method = "POST"
  wrk.headers["Content-Type"] = "application/json"

  if mode == "body" then
    wrk.body = ReadFile(args[position + 1])
  elseif mode == "query" then
    wrk.body = '{"query":' .. JsonString(ReadFile(args[position + 1])) .. ',"operationName":'
      .. JsonString(args[position + 2]) .. "}"
  elseif mode == "aliases" then
    local count = tonumber(args[position + 1])
    local step = tonumber(args[position + 2])
    assert(count and count > 0 and step and step > 0, "aliases COUNT THREADS")
    -- thread_index was set by setup(). wrk calls request() once before the
    -- run to inspect it, so the first thread's first text goes out only on
    -- the next round; every text is still sent once per round.
    local next_alias = (thread_index - 1) % count + 1
    local path = wrk.path
    local headers = wrk.headers
    request = function()
      local body = '{"query":"{ v' .. next_alias
        .. ': human(id: \\"pelvar\\") { id name friends { name } } }"}'
      next_alias = next_alias + step
      if next_alias > count then
        next_alias = (next_alias - 1) % step + 1
      end
      return wrk.format("POST", path, headers, body)
    end
  else
    error("unknown mode: " .. tostring(mode))
  end

  if probe then
    probe_status = 0
    probe_body = ""
    probe_other = 0
    response = function(status, _, body)
      if probe_status == 0 then
        probe_status = status
        probe_body = body or ""
      end
      if status ~= 200 then
        probe_other = probe_other + 1
      end
    end
  end
end

function done(summary, latency, _)
  local seconds = summary.duration / 1e6
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write
    + summary.errors.timeout
  io.write(string.format(
    "result requests=%d seconds=%.3f rps=%.1f p50_us=%d p99_us=%d errors=%d non2xx=%d\n",
    summary.requests, seconds, summary.requests / seconds, latency:percentile(50),
    latency:percentile(99), errors, summary.errors.status))
  for _, thread in ipairs(threads) do
    local status = thread:get("probe_status")
    if status and status ~= 0 then
      io.write(string.format("probe_status=%d\n", status))
      io.write("probe_not_200=" .. tostring(thread:get("probe_other")) .. "\n")
      io.write("probe_body=" .. thread:get("probe_body"):gsub("\n", "\\n") .. "\n")
      break
    end
  end
end
