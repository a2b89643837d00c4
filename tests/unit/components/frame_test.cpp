/*
 * Exercises the machinery that the components share: escaping, URL checks, cancellation, wrapping,
 * page scripts, buffering and the chained Html writer. A component's RenderHTML takes a context
 * and a stream, collects output in a pooled buffer and hands it on when the buffer fills or the
 * render ends. Html calls made directly on a writer skip that buffer. Several tests compare the
 * pool's outstanding count before and after, because a buffer must go back on failure as well as
 * on success.
 */
#include "internal/views/components/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/common/json_writer.h"
#include "tests/unit/components/render_helpers.h"

namespace components {
namespace {

using ::components::testing::Count;
using ::components::testing::Render;
using ::components::testing::RenderAround;
using ::testing::HasSubstr;

// A stream that fails once `limit` bytes have reached it, and counts flushes.
class LimitedWriter : public Writer {
 public:
  explicit LimitedWriter(std::size_t limit) : limit_(limit) {}
  // All or nothing: a piece that would pass the limit is refused whole. With a limit of 3, "abc"
  // fits exactly and a following "d" fails, leaving "abc". The call is counted before the check,
  // so refused writes count too.
  common::Status Write(std::string_view data) override {
    ++writes;
    if (got.size() + data.size() > limit_) return common::Fail("disk full");
    got.append(data);
    return {};
  }
  // Flush itself cannot fail here; errors seen by the tests come from Write.
  common::Status Flush() override {
    ++flushes;
    return {};
  }
  // Public so that tests can read the accepted bytes and the counters directly.
  std::string got;
  int writes = 0;
  int flushes = 0;

 private:
  std::size_t limit_;
};

TEST(EscapeHTML, Cases) {
  struct Case {
    std::string_view in, want;
  };
  // Five characters are replaced and other bytes pass through, including multi-byte UTF-8. Text
  // that is already escaped is escaped again, so an input must be raw text.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<a href=\"x\">Tom & Jerry's</a>",
       "&lt;a href=&#34;x&#34;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;"},
      {"&&", "&amp;&amp;"},
      {"Grüße – Zürich €", "Grüße – Zürich €"},
      {"&amp;", "&amp;amp;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeHTML(c.in), c.want) << c.in;
    // The string form and the streaming form must agree on the same table.
    std::string streamed;
    StringWriter w(streamed);
    ASSERT_TRUE(WriteEscaped(w, c.in));
    EXPECT_EQ(streamed, c.want);
  }
}

// One escaping serves both places, so callers need not choose by context.
TEST(EscapeHTML, SameInTextAndAttribute) {
  const std::string v = "<&\"'>";
  EXPECT_EQ(Render(Option(v, v, false)),
            "<option value=\"&lt;&amp;&#34;&#39;&gt;\">&lt;&amp;&#34;&#39;&gt;</option>");
}

TEST(CheckURL, Cases) {
  struct Case {
    std::string_view in;
    bool kept;
  };
  // A scheme is whatever stands before the first colon, unless a slash comes earlier. It must
  // match a listed name in full, ignoring case: httpx is refused although it starts with http. An
  // empty scheme, as in ":nothing", is refused too.
  const Case cases[] = {
      {"/login", true},
      {"", true},
      {"vehicles/edit/3", true},
      {"HTTPS://example.com/x", true},
      {"http://example.com", true},
      {"mailto:a@b.c", true},
      {"Tel:123", true},
      {"ftp://h", true},
      {"ftps://h", true},
      {"/a:b", true},  // slash before the first colon
      {"./x:y", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"data:text/html,x", false},
      {"vbscript:x", false},
      {"httpx://h", false},
      {":nothing", false},
  };
  for (const Case& c : cases) {
    // A kept URL comes back unchanged, with no escaping; that is left to the writer of the
    // attribute.
    EXPECT_EQ(CheckURL(c.in), c.kept ? std::string(c.in) : std::string(kInertURL)) << c.in;
  }
  EXPECT_THAT(std::string(kInertURL), ::testing::StartsWith("about:invalid#"));
}

TEST(Frame, CancelledContextWritesNothing) {
  std::atomic<bool> cancelled{false};
  // The context holds a pointer to the flag, so the flag must outlive it and a later change is
  // seen.
  const RenderContext ctx(&cancelled);
  cancelled = true;  // the flag is read at render time
  std::vector<currency::Currency> currencies = currency::SupportedCurrencies();
  std::vector<models::Vehicle> vehicles(1);
  models::User user;
  // The last entry is a bare lambda that makes no check of its own, so the refusal has to come
  // from RenderHTML. A new component belongs in this list.
  const ViewComponent cases[] = {
      Icon("car", 24),
      Input("a", "text", "", "", true),
      NumberInput("n", "", 1, "0.1", 0, false),
      DateInput("d", "", false),
      TextArea("t", "", "", 3),
      PasswordInput("p", "", true),
      Switch("s", "l", true),
      FormGroup("l", "h"),
      Select("s", true),
      Option("v", "t", true),
      CurrencySelect("c", "", currencies),
      VehicleSelect("v", 0, vehicles, true),
      FuelTypeSelect("f", "", true),
      Form("post", "/x"),
      FormButtons("/", "Save", "save"),
      ButtonGroup(),
      PrimaryButton("Go", "check"),
      PageHeader("p", "t"),
      Alert("danger", "m"),
      Card("t", "i"),
      EmptyState("car", "t", "s", "a", "/a"),
      BaseLayout("T", &user, "u"),
      Navbar(&user, "u"),
      NavItem("/", "home", "H", true),
      UserDropdown(user, "u"),
      Footer(),
      AuthLayout("Login"),
      NewPageScript("f", {}, "", {}),
      ViewComponent([](const RenderContext&, Writer& w) { return w.Write("x"); }),
  };
  // Taken as a baseline, since the pool is shared by the whole process and its count need not
  // start at zero.
  const std::int64_t outstanding = RenderBufferPool::Global().Outstanding();
  for (const ViewComponent& c : cases) {
    // The limit is generous, so a failure here can only come from the cancellation.
    LimitedWriter w(1 << 20);
    const common::Status s = c.RenderHTML(ctx, w);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), "context canceled");
    EXPECT_EQ(w.got, "");
    // Not even an empty write may reach the stream.
    EXPECT_EQ(w.writes, 0);
    EXPECT_EQ(RenderBufferPool::Global().Outstanding(), outstanding);
  }
}

// Having a flag is not enough to stop a render; it must be set.
TEST(Frame, NotCancelledFlagRenders) {
  std::atomic<bool> cancelled{false};
  std::string out;
  StringWriter w(out);
  ASSERT_TRUE(Icon("check", 24).RenderHTML(RenderContext(&cancelled), w));
  EXPECT_THAT(out, HasSubstr("M5 12l5 5l10 -10"));
}

TEST(Frame, WrapperWithEmptySlotWritesOwnMarkupOnly) {
  // With nothing to wrap, the slot stays empty and the closing tags still follow.
  EXPECT_EQ(Render(ButtonGroup()), "<div class=\"btn-list\"></div>");
  EXPECT_EQ(Render(FormGroup("", "")), "<div class=\"mb-3\"></div>");
  EXPECT_EQ(Render(Card("", "")), "<div class=\"card\"><div class=\"card-body\"></div></div>");
}

TEST(Frame, NestedComponentDoesNotReceiveWrappersContent) {
  // The card's body holds a bare FormGroup (no content of its own) and then
  // text; the FormGroup must not render the card's content again.
  int calls = 0;
  // The outer lambda acts as a page that wraps a card around the inner one. If the slot content
  // leaked through the context, the inner FormGroup would call the lambda again and the count
  // would pass 1.
  const std::string html = Render([&](const RenderContext& ctx, Writer& out) {
    return RenderWrapped(ctx, out, Card("", ""), [&](const RenderContext& c, Writer& o) {
      ++calls;
      return Html(c, o).Add(FormGroup("L", "")).Raw("after").Done();
    });
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(html,
            "<div class=\"card\"><div class=\"card-body\"><div class=\"mb-3\"><label "
            "class=\"form-label\">L</label></div>after</div></div>");
}

// Three levels deep: the form holds a group and a button list, each with a child of its own.
// Content must be bound to the nearest wrapper, and siblings must not see each other's.
TEST(Frame, NestedWrappersEachGetTheirOwnContent) {
  const std::string html = Render([&](const RenderContext& ctx, Writer& out) {
    return Html(ctx, out)
        .Wrap(Form("post", "/x"),
              [&](const RenderContext& c, Writer& o) {
                return Html(c, o)
                    .Wrap(FormGroup("A", ""), Input("a", "text", "", "", false))
                    .Raw(" ")
                    .Wrap(ButtonGroup(), PrimaryButton("Go", ""))
                    .Done();
              })
        .Done();
  });
  EXPECT_EQ(html,
            "<form method=\"post\" action=\"/x\"><div class=\"mb-3\"><label "
            "class=\"form-label\">A</label><input type=\"text\" class=\"form-control\" name=\"a\" "
            "id=\"a\" placeholder=\"\" value=\"\"></div> <div class=\"btn-list\"><button "
            "type=\"submit\" class=\"btn btn-primary\">Go</button></div></form>");
}

TEST(Frame, OwningWrapAndViewComponentRenderAlike) {
  const ViewComponent content = Input("x", "text", "", "", false);
  // Wrap builds a component that carries its content along, and it must give the same text as
  // passing the content at render time.
  const ViewComponent wrapped = Wrap(FormGroup("X", "hint"), content);
  EXPECT_EQ(Render(wrapped), RenderAround(FormGroup("X", "hint"), Render(content)));
  // A default component is valid and renders as nothing.
  EXPECT_EQ(Render(ViewComponent()), "");
}

TEST(PageScript, FunctionTextAndCall) {
  common::JsonWriter j;
  j.BeginObject().Key("name").String("</script><b>&").EndObject();
  const std::string arg = *std::move(j).Finish();
  // The arguments are finished JavaScript text and are pasted into the call as they stand, joined
  // by commas. Strings therefore have to be encoded by the caller, as done above.
  const PageScript s = NewPageScript("initThing", {"data", "n"}, "var x=1;", {arg, "2"});
  EXPECT_EQ(s.FunctionText, "function initThing(data,n){var x=1;}");
  EXPECT_EQ(s.Call, "initThing({\"name\":\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\"},2)");
  EXPECT_EQ(NewPageScript("go", {}, "", {}).Call, "go()");
  EXPECT_EQ(NewPageScript("go", {}, "", {}).FunctionText, "function go(){}");
}

// The definition is written before the first call in a response, and later uses write just the
// call. Scripts are told apart, so the other one still gets its definition in between.
TEST(PageScript, WrittenOncePerResponseCalledPerRender) {
  const PageScript s = NewPageScript("hello", {}, "alert(1);", {});
  const PageScript other = NewPageScript("bye", {}, "", {});
  const auto page = [&](const RenderContext& ctx, Writer& out) {
    return Html(ctx, out).Add(s).Raw("|").Add(other).Raw("|").Add(s).Done();
  };
  // The second round must give the same text: what was already written is remembered per response,
  // not in the script object.
  for (int response = 0; response < 2; ++response) {
    const std::string html = Render(page);
    EXPECT_EQ(html,
              "<script>function hello(){alert(1);}</script><script>hello()</script>|"
              "<script>function bye(){}</script><script>bye()</script>|"
              "<script>hello()</script>");
  }
}

TEST(RenderBuffer, FailedWriteFlushesWhatCameBeforeAndReturnsTheBuffer) {
  const std::int64_t outstanding = RenderBufferPool::Global().Outstanding();
  LimitedWriter w(1 << 20);
  const ViewComponent page = [](const RenderContext& ctx, Writer& out) -> common::Status {
    Html h(ctx, out);
    // The failing child writes nothing itself. The chain goes on syntactically, but "after" must
    // be dropped.
    h.Raw("<p>before</p>").Add([](const RenderContext&, Writer&) -> common::Status {
      return common::Fail("broken child");
    });
    return h.Raw("<p>after</p>").Done();
  };
  const common::Status s = page.RenderHTML(RenderContext(), w);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "broken child");
  // Output from before the error still goes out, so a failed render can leave a partial page on
  // the stream.
  EXPECT_EQ(w.got, "<p>before</p>");
  EXPECT_EQ(w.flushes, 1);
  EXPECT_EQ(RenderBufferPool::Global().Outstanding(), outstanding);
}

TEST(RenderBuffer, StreamFailureIsTheResult) {
  const std::int64_t outstanding = RenderBufferPool::Global().Outstanding();
  // Big enough to overflow the buffer a few times, so the stream fails mid-render.
  std::vector<models::Vehicle> vehicles(3000);
  // IDs start at 1, so no vehicle has the ID 0 that is passed as the selection.
  for (std::size_t i = 0; i < vehicles.size(); ++i) {
    vehicles[i].ID = i + 1;
    vehicles[i].Name = "Vehicle number " + std::to_string(i);
  }
  // Limits 0 and 10 are too small for a full buffer. The last one has room for one full buffer and
  // five more bytes, so it can fail after some output was accepted.
  for (std::size_t limit : {std::size_t{0}, std::size_t{10}, RenderBuffer::kCapacity + 5}) {
    LimitedWriter w(limit);
    const common::Status s = VehicleSelect("v", 0, vehicles, true).RenderHTML(RenderContext(), w);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), "disk full");
    // Accepted output may be shorter than the limit because a refused piece is dropped whole.
    EXPECT_LE(w.got.size(), limit);
    EXPECT_EQ(RenderBufferPool::Global().Outstanding(), outstanding);
  }
  // A flush failure alone also fails the render.
  LimitedWriter w(5);
  const common::Status s = Icon("car", 24).RenderHTML(RenderContext(), w);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "disk full");
}

TEST(RenderBuffer, LargeOutputReachesTheStreamWholeAndBuffered) {
  std::vector<models::Vehicle> vehicles(3000);
  for (std::size_t i = 0; i < vehicles.size(); ++i) {
    vehicles[i].ID = i + 1;
    vehicles[i].Name = "V" + std::to_string(i);
  }
  LimitedWriter w(1 << 24);
  // ID 7 exists once among the 3000, so a single option is marked as selected.
  ASSERT_TRUE(VehicleSelect("v", 7, vehicles, false).RenderHTML(RenderContext(), w));
  // One option per vehicle and one more that belongs to the select itself.
  EXPECT_EQ(Count(w.got, "<option"), 3001u);
  EXPECT_EQ(Count(w.got, " selected"), 1u);
  EXPECT_GT(w.got.size(), RenderBuffer::kCapacity);
  // Writes reach the stream in buffer-sized pieces, not one per element.
  EXPECT_LE(w.writes, static_cast<int>(w.got.size() / RenderBuffer::kCapacity) + 2);
  EXPECT_EQ(w.flushes, 1);
}

// Html keeps the first error and turns the later calls into no-ops, so a chain needs a single
// check, at Done.
TEST(Html, StopsAtFirstFailure) {
  LimitedWriter w(3);
  Html h(RenderContext(), w);
  h.Raw("abc").Raw("d").Text("e").Attr("x", "y").Add(Icon("car", 24));
  ASSERT_FALSE(h.Done());
  EXPECT_EQ(w.got, "abc");
  EXPECT_EQ(w.writes, 2);  // "abc", then the failed "d"; nothing after
}

// Attr writes its own leading space and escapes the value; a Flag that is false leaves no trace,
// not even a space.
TEST(Html, AttrAndFlag) {
  std::string out;
  StringWriter w(out);
  ASSERT_TRUE(Html(RenderContext(), w)
                  .Raw("<x")
                  .Attr("a", "1\"2")
                  .Flag("on", true)
                  .Flag("off", false)
                  .Raw(">")
                  .Done());
  EXPECT_EQ(out, "<x a=\"1&#34;2\" on>");
}

}  // namespace
}  // namespace components

namespace components {
namespace {

// Here no component render surrounds the chain and the context is a fresh default one. Both Add
// calls must still see one shared record of written scripts, or the function would be defined
// twice.
TEST(PageScript, TopLevelHtmlSharesOneState) {
  const PageScript s = NewPageScript("once", {}, "", {});
  std::string out;
  StringWriter w(out);
  ASSERT_TRUE(Html(RenderContext(), w).Add(s).Add(s).Done());
  EXPECT_EQ(out,
            "<script>function once(){}</script><script>once()</script><script>once()</script>");
}

}  // namespace
}  // namespace components
