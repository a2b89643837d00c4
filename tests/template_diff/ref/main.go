// Renders every case of a template corpus with the reference engine
// (html/template) and prints, per case, "=== NAME ok LEN" and the output, or
// "=== NAME error" and the message on the next line. Usage: ref CORPUS_DIR REPO_DIR
package main

import (
	"bufio"
	"bytes"
	"encoding/json"
	"fmt"
	"html/template"
	"io"
	"os"
	"path/filepath"
	"reflect"
	"sort"
	"strings"
	"time"
)

type testCase struct {
	name, data, file, body string
}

// readCases splits a corpus file into its cases (see README.md).
func readCases(path string) ([]testCase, error) {
	raw, err := os.ReadFile(path)
	if err != nil {
		return nil, err
	}
	var cases []testCase
	var cur *testCase
	var body []string
	inHeader := false
	flush := func() {
		if cur != nil {
			cur.body = strings.Join(body, "\n")
			cases = append(cases, *cur)
		}
	}
	for _, line := range strings.Split(strings.TrimSuffix(string(raw), "\n"), "\n") {
		if strings.HasPrefix(line, "=== ") {
			flush()
			cur = &testCase{name: strings.TrimSpace(line[4:])}
			body = nil
			inHeader = true
			continue
		}
		if cur == nil {
			continue
		}
		if inHeader {
			switch {
			case strings.HasPrefix(line, "data: "):
				cur.data = line[6:]
				continue
			case strings.HasPrefix(line, "file: "):
				cur.file = line[6:]
				continue
			case strings.HasPrefix(line, "differs: "):
				continue
			}
			inHeader = false
		}
		body = append(body, line)
	}
	flush()
	return cases, nil
}

// ---- typed JSON data ----

type decoder struct{ dec *json.Decoder }

func (d *decoder) token() json.Token {
	t, err := d.dec.Token()
	if err != nil {
		panic(err)
	}
	return t
}

// value reads the next JSON value as the Go value the annotation asks for.
func (d *decoder) value(kind string) reflect.Value {
	t := d.token()
	if delim, ok := t.(json.Delim); ok {
		switch delim {
		case '{':
			if kind == "map" {
				m := map[string]interface{}{}
				for d.dec.More() {
					key := d.token().(string)
					k, n := splitKey(key)
					m[k] = asAny(d.value(n))
				}
				d.token()
				return reflect.ValueOf(m)
			}
			var fields []reflect.StructField
			var values []reflect.Value
			for d.dec.More() {
				key := d.token().(string)
				k, n := splitKey(key)
				v := d.value(n)
				typ := v.Type()
				fields = append(fields, reflect.StructField{Name: k, Type: typ})
				values = append(values, v)
			}
			d.token()
			st := reflect.New(reflect.StructOf(fields)).Elem()
			for i, v := range values {
				st.Field(i).Set(v)
			}
			if strings.HasPrefix(kind, "*") {
				return st.Addr()
			}
			return st
		case '[':
			var items []interface{}
			elem := strings.TrimPrefix(kind, "[]")
			for d.dec.More() {
				items = append(items, asAny(d.value(elem)))
			}
			d.token()
			if items == nil {
				items = []interface{}{}
			}
			return reflect.ValueOf(items)
		}
	}
	switch v := t.(type) {
	case nil:
		if strings.HasPrefix(kind, "*") {
			return reflect.Zero(reflect.TypeOf(&struct{ X int }{}))
		}
		return reflect.Zero(reflect.TypeOf((*interface{})(nil)).Elem())
	case bool:
		return reflect.ValueOf(v)
	case string:
		switch kind {
		case "time":
			tm, err := time.Parse(time.RFC3339Nano, v)
			if err != nil {
				panic(err)
			}
			return reflect.ValueOf(tm)
		case "func":
			return reflect.ValueOf(funcs[v])
		}
		return reflect.ValueOf(v)
	case json.Number:
		s := v.String()
		switch kind {
		case "float":
			f, _ := v.Float64()
			return reflect.ValueOf(f)
		case "uint":
			var u uint
			fmt.Sscan(s, &u)
			return reflect.ValueOf(u)
		case "uint8":
			var u uint8
			fmt.Sscan(s, &u)
			return reflect.ValueOf(u)
		case "int64":
			var i int64
			fmt.Sscan(s, &i)
			return reflect.ValueOf(i)
		}
		if strings.ContainsAny(s, ".eE") {
			f, _ := v.Float64()
			return reflect.ValueOf(f)
		}
		var i int
		fmt.Sscan(s, &i)
		return reflect.ValueOf(i)
	}
	panic(fmt.Sprintf("bad token %v", t))
}

func asAny(v reflect.Value) interface{} {
	if !v.IsValid() || (v.Kind() == reflect.Interface && v.IsNil()) {
		return nil
	}
	return v.Interface()
}

// splitKey parses "Name:kind" into the name and the kind ("" when absent).
func splitKey(key string) (string, string) {
	if i := strings.IndexByte(key, ':'); i >= 0 {
		return key[:i], key[i+1:]
	}
	return key, ""
}

func loadData(spec, dir string) (interface{}, error) {
	if spec == "" {
		return nil, nil
	}
	text := []byte(spec)
	if strings.HasPrefix(spec, "@") {
		var err error
		if text, err = os.ReadFile(filepath.Join(dir, "data", spec[1:]+".json")); err != nil {
			return nil, err
		}
	}
	dec := json.NewDecoder(bytes.NewReader(text))
	dec.UseNumber()
	var out interface{}
	err := func() (err error) {
		defer func() {
			if r := recover(); r != nil {
				err = fmt.Errorf("data: %v", r)
			}
		}()
		out = asAny((&decoder{dec}).value(""))
		return nil
	}()
	return out, err
}

// ---- functions given to every case, mirrored by the C++ runner ----

var funcs = template.FuncMap{
	"formatTime": func(t time.Time, layout string) string { return t.Format(layout) },
	"FormatPrice": func(a float64, code string) string {
		return strings.TrimSpace(fmt.Sprintf("%.2f %s", a, code))
	},
	"FormatPricePerL": func(a float64, code string) string {
		return strings.TrimSpace(fmt.Sprintf("%.3f %s", a, code))
	},
	"GetCurrencySymbol": func(code string) string { return "[" + code + "]" },
	"mul":               func(a, b float64) float64 { return a * b },
	"div": func(a, b float64) float64 {
		if b == 0 {
			return 0
		}
		return a / b
	},
	"add":   func(a, b float64) float64 { return a + b },
	"sub":   func(a, b float64) float64 { return a - b },
	"echo":  func(v interface{}) interface{} { return v },
	"fail":  func() (string, error) { return "", fmt.Errorf("fail called") },
	"upper": func(s string) string { return strings.ToUpper(s) },
}

func render(c testCase, dir, repo string) (string, error) {
	text := c.body
	if c.file != "" {
		raw, err := os.ReadFile(filepath.Join(repo, c.file))
		if err != nil {
			return "", err
		}
		text = string(raw)
	}
	data, err := loadData(c.data, dir)
	if err != nil {
		return "", err
	}
	t, err := template.New("page.html").Funcs(funcs).Parse(text)
	if err != nil {
		return "", err
	}
	var out bytes.Buffer
	if err := t.Execute(&out, data); err != nil {
		return "", err
	}
	return out.String(), nil
}

// serve answers templates sent on standard input, each as "LEN\n" and LEN
// bytes, rendered with the data of dataFile: "ok LEN\n" and the output, or
// "error\n". Used by the differential fuzz target.
func serve(dataFile string) {
	raw, err := os.ReadFile(dataFile)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	data, err := loadData(string(raw), "")
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	in := bufio.NewReader(os.Stdin)
	w := bufio.NewWriter(os.Stdout)
	for {
		var n int
		if _, err := fmt.Fscanf(in, "%d\n", &n); err != nil {
			return
		}
		text := make([]byte, n)
		if _, err := io.ReadFull(in, text); err != nil {
			return
		}
		out, err := func() (out string, err error) {
			defer func() {
				if r := recover(); r != nil {
					err = fmt.Errorf("panic: %v", r)
				}
			}()
			t, err := template.New("page.html").Funcs(funcs).Parse(string(text))
			if err != nil {
				return "", err
			}
			var b bytes.Buffer
			err = t.Execute(&b, data)
			return b.String(), err
		}()
		if err != nil {
			fmt.Fprint(w, "error\n")
		} else {
			fmt.Fprintf(w, "ok %d\n%s", len(out), out)
		}
		w.Flush()
	}
}

func main() {
	if len(os.Args) == 3 && os.Args[1] == "-serve" {
		serve(os.Args[2])
		return
	}
	dir, repo := os.Args[1], os.Args[2]
	files, _ := filepath.Glob(filepath.Join(dir, "*.txt"))
	sort.Strings(files)
	w := bufio.NewWriter(os.Stdout)
	defer w.Flush()
	for _, f := range files {
		cases, err := readCases(f)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(2)
		}
		for _, c := range cases {
			out, err := render(c, dir, repo)
			if err != nil {
				fmt.Fprintf(w, "=== %s error\n%s\n", c.name, strings.ReplaceAll(err.Error(), "\n", " "))
				continue
			}
			fmt.Fprintf(w, "=== %s ok %d\n", c.name, len(out))
			io.WriteString(w, out)
			io.WriteString(w, "\n")
		}
	}
}
