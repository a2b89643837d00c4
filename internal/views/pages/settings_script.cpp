// The browser script of the settings page: the guarded data clearing and
// account deletion, the show-password switch, tooltips and file-name labels.
#include <string>

#include "internal/common/json_writer.h"
#include "internal/views/components/icons.h"
#include "internal/views/pages/settings.h"

namespace pages {
namespace {

// The inner markup of an icon, exactly as Icon writes it, as a JavaScript string literal.
std::string IconLiteral(std::string_view name) {
  // Frame, blank and drawing have to match what Icon writes, or an icon would look different after
  // its first switch.
  std::string drawing(components::kIconFrame);
  drawing += ' ';
  drawing += components::IconDrawing(name);
  std::string literal;
  // Supplies the surrounding quotes and escapes those inside the drawing, so the result can stand
  // directly after "var eyeDrawing=".
  common::AppendJsonString(literal, drawing);
  return literal;
}

// The pieces join into one line of JavaScript without breaks. Every statement therefore needs its
// own semicolon, and a // comment inside the strings would swallow all that follows.
std::string SettingsScriptBody() {
  std::string body;
  // postTo attaches its form to the document because browsers don't submit a detached one.
  // Cancelling a confirm ends quietly; at the prompt, anything but exactly "DELETE", such as
  // "delete" or a cancelled prompt, posts nothing and shows the alert.
  body +=
      "function postTo(action){"
      "var form=document.createElement(\"form\");"
      "form.method=\"POST\";"
      "form.action=action;"
      "document.body.appendChild(form);"
      "form.submit();"
      "}"
      "window.confirmClearData=function(){"
      "if(!confirm(\"Are you sure you want to clear all your data? This will delete all fuel "
      "stops and vehicles permanently.\")){return;}"
      "if(!confirm(\"This action cannot be undone. Are you absolutely sure?\")){return;}"
      "postTo(\"/settings/clear-data\");"
      "};"
      "window.confirmDeleteAccount=function(){"
      "if(!confirm(\"Are you sure you want to delete your account? This will permanently "
      "delete all your data.\")){return;}"
      "if(!confirm(\"This action cannot be undone. Type \\\"DELETE\\\" to confirm:\")){return;}"
      "var answer=prompt(\"Please type \\\"DELETE\\\" to confirm account deletion:\");"
      "if(answer===\"DELETE\"){postTo(\"/settings/delete-account\");return;}"
      "alert(\"Account deletion cancelled. The confirmation text did not match.\");"
      "};"
      "var eyeDrawing=";
  body += IconLiteral("eye");
  body += ";var eyeOffDrawing=";
  body += IconLiteral("eye-off");
  // togglePassword changes nothing when no input has the wanted name, and works without an icon.
  // Tooltips wait for DOMContentLoaded and are skipped if Bootstrap is absent by then.
  body +=
      ";"
      "window.togglePassword=function(link){"
      // The link's href is "#": cancelled, so the page neither jumps nor gains "#".
      "var e=window.event;"
      "if(e&&e.preventDefault){e.preventDefault();}"
      "var name=link.getAttribute(\"data-target\");"
      "var input=null;"
      "var named=document.getElementsByName(name);"
      "for(var i=0;i<named.length;i++){"
      "if(named[i].tagName===\"INPUT\"){input=named[i];break;}"
      "}"
      "var icon=link.querySelector(\"svg\");"
      "if(!input){return;}"
      "if(input.type===\"password\"){"
      "input.type=\"text\";"
      "if(icon){icon.innerHTML=eyeOffDrawing;}"
      "}else{"
      "input.type=\"password\";"
      "if(icon){icon.innerHTML=eyeDrawing;}"
      "}"
      "};"
      "document.addEventListener(\"DOMContentLoaded\",function(){"
      "document.querySelectorAll('[data-bs-toggle=\"tooltip\"]').forEach(function(el){"
      "if(window.bootstrap&&window.bootstrap.Tooltip){new window.bootstrap.Tooltip(el);}"
      "});"
      "document.querySelectorAll('input[type=\"file\"]').forEach(function(input){"
      "input.addEventListener(\"change\",function(){"
      "var fileName=input.files&&input.files.length>0?input.files[0].name:\"No file chosen\";"
      "var label=input.parentElement?input.parentElement.querySelector(\".file-label\"):null;"
      "if(label){label.textContent=fileName;}"
      "});"
      "});"
      "});";
  return body;
}

}  // namespace

components::PageScript SettingsScript() {
  // Built on the first call and reused by later ones; the text depends on nothing from the user or
  // request, so sharing it is correct.
  static const std::string body = SettingsScriptBody();
  return components::NewPageScript("settingsScript", {}, body);
}

}  // namespace pages
