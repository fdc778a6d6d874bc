// The greeting handler for "/api/v1/hello".
